// A stand-in for the native object the desktop shell injects as `window.__tarnwick`.
// It answers requests from a script given in `window.__fakeSetup` and lets the test
// push channel messages, events, drags and window notifications into the page.
//
// __fakeSetup: {
//   label,                      this window's label
//   commands: { name: {value} | {error} | "hold" },   others fail like the shell does
//   windows: [labels already open],
//   createFails: { label: error },
//   version, clipboardFails
// }
(() => {
  const setup = window.__fakeSetup;
  const listeners = [];
  const held = [];
  const windows = new Map([[setup.label, { visible: false }]]);
  for (const label of setup.windows ?? []) windows.set(label, { visible: true });

  const fake = {
    calls: [],
    emitted: [],
    clipboard: [],
    windows,
    push(message) {
      for (const listener of listeners) listener(message);
    },
    /** Answers the oldest held call of `cmd`. */
    settle(cmd, outcome) {
      const index = held.findIndex((call) => call.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [call] = held.splice(index, 1);
      if ("error" in outcome) call.reject(outcome.error);
      else call.resolve(outcome.value);
    },
    channelOf(cmd) {
      const call = fake.calls.filter((c) => c.kind === "invoke" && c.cmd === cmd).at(-1);
      return call?.args?.onEvent?.__channel__;
    },
    destroy(label) {
      windows.delete(label);
      fake.push({ kind: "window", label, event: "destroyed" });
    },
  };

  function answerCommand(message) {
    const script = setup.commands?.[message.cmd];
    if (script === "hold") return new Promise((resolve, reject) => held.push({ cmd: message.cmd, resolve, reject }));
    if (!script) return Promise.reject(`command ${message.cmd} not found`);
    return "error" in script ? Promise.reject(script.error) : Promise.resolve(script.value);
  }

  function answerWindow({ op, label, options }) {
    const window = windows.get(label);
    switch (op) {
      case "create": {
        if (setup.createFails && label in setup.createFails) return Promise.reject(setup.createFails[label]);
        if (window) return Promise.reject(`a window with label ${label} already exists`);
        windows.set(label, { visible: options?.visible ?? true, options });
        return Promise.resolve(null);
      }
      case "exists":
        return Promise.resolve(Boolean(window));
      case "close":
        if (window) queueMicrotask(() => fake.destroy(label));
        return Promise.resolve(null);
      case "show":
      case "hide":
        if (window) window.visible = op === "show";
        return Promise.resolve(null);
      case "outerPosition":
        return Promise.resolve({ x: 0, y: 0 });
      default:
        return window ? Promise.resolve(null) : Promise.reject(`window ${label} not found`);
    }
  }

  window.__fake = fake;
  window.__tarnwick = {
    label: setup.label,
    subscribe(listener) {
      listeners.push(listener);
    },
    request(message) {
      // Requests cross a JSON boundary in the real shell too (channels become {__channel__: id}).
      const copy = JSON.parse(JSON.stringify(message));
      fake.calls.push(copy);
      switch (copy.kind) {
        case "invoke":
          return answerCommand(copy);
        case "window":
          return answerWindow(copy);
        case "emit":
          fake.emitted.push({ event: copy.event, payload: copy.payload, target: copy.target ?? null });
          return Promise.resolve(null);
        case "version":
          return Promise.resolve(setup.version ?? "2.5.1");
        case "clipboard":
          if (setup.clipboardFails) return Promise.reject("clipboard refused");
          fake.clipboard.push(copy.text);
          return Promise.resolve(null);
        default:
          return Promise.reject(`unknown request ${copy.kind}`);
      }
    },
  };
})();
