// A page for the end-to-end tests. It hands the page bridge to the WebDriver
// scripts as `window.e2e`, records the pushes it is given, and acts on its
// address:
//   ?silent        never emits "window-ready"
//   ?announce=EV   emits EV to the main window once loaded, with its label
//   ?call=CMD      calls CMD and keeps the outcome in window.e2e.outcome
import * as bridge from "../../../ui/shared/bridge";

type Outcome = { ok: boolean; value: unknown };

const pushes: unknown[] = [];
// Every channel message this load of the page is given, whichever channel it names.
const channelPushes: unknown[] = [];
const e2e = { ...bridge, pushes, channelPushes, outcome: null as Outcome | null, tarnwick: window.__tarnwick };
(window as unknown as { e2e: typeof e2e }).e2e = e2e;
window.__tarnwick.subscribe((push) => {
  if (push.kind === "channel") channelPushes.push(push);
});

const params = new URLSearchParams(location.search);
const label = document.getElementById("label");
if (label) label.textContent = `window ${bridge.currentWindow().label}`;

void bridge.onDragDrop((event) => pushes.push({ kind: "drag", ...event }));

const announce = params.get("announce");
if (announce) void bridge.emitTo("main", announce, { from: bridge.currentWindow().label });

const call = params.get("call");
if (call) {
  // any name, typed or not: the test decides what the shell must refuse
  (bridge.invoke as (cmd: string) => Promise<unknown>)(call).then(
    (value) => (e2e.outcome = { ok: true, value }),
    (value) => (e2e.outcome = { ok: false, value }),
  );
}

if (!params.has("silent")) requestAnimationFrame(() => void bridge.emit("window-ready"));
