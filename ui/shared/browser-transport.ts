// The bridge's second transport, for pages that `tarnwick-cli serve` gives to
// a browser: the same surface as the desktop shell's injected object.
//
//   invoke, version, browse   POST /api/request {kind, ...}, with the session's
//                             token (X-Tarnwick-Token) and this page's socket
//                             (X-Tarnwick-Page), answered {ok: value} or {err: error}
//   channels, server events   over the page's WebSocket /api/socket, which
//                             first says {kind: "hello", page}
//   window, emit              to the tab's host page (server.html), which keeps
//                             the windows as dialogs and hands events to every page
//   choose                    the host's browser of the library folders, in place
//                             of the desktop's chooser
//   clipboard                 the browser's own

import type { NativeBridge, NativePush } from "./bridge";
import { PUSH, REQUEST } from "./protocol";

/** What the host page offers the pages of its tab (window.top.__tarnwickHost). */
export interface TabHost {
  window(message: Record<string, unknown>): Promise<unknown>;
  emit(push: NativePush, target: string | null): void;
  /** Several folders, or several files, of the libraries; none when cancelled. */
  choose(folders: boolean): Promise<string[]>;
}

declare global {
  interface Window {
    __tarnwickHost?: TabHost;
    /** How the host hands a push to this page. */
    __tarnwickPush?: (push: NativePush) => void;
  }
}

// Read before any page script runs: a desktop shell (or a test's stand-in)
// has put its bridge there already.
const shellInjected = typeof window !== "undefined" && "__tarnwick" in window;

export function isInBrowser(): boolean {
  return !shellInjected;
}

interface Session {
  user: string;
  role: "admin" | "viewer";
  token: string;
  version: string;
}

let session: Promise<Session> | null = null;

/** Who is signed in; a page without a session goes to the sign-in page. */
export function currentSession(): Promise<Session> {
  session ??= fetch("/api/session", { credentials: "same-origin" }).then(async (response) => {
    if (response.status === 401) {
      top!.location.href = "/signin.html";
      throw "sign in first";
    }
    return (await response.json()) as Session;
  });
  return session;
}

export async function signOut(): Promise<void> {
  const { token } = await currentSession();
  await fetch("/api/signout", { method: "POST", headers: { "X-Tarnwick-Token": token } });
  top!.location.href = "/signin.html";
}

function tabHost(): TabHost | null {
  try {
    return window.top?.__tarnwickHost ?? null;
  } catch {
    return null;
  }
}

export function browserBridge(): NativeBridge {
  const listeners = new Set<(push: NativePush) => void>();
  const deliver = (push: NativePush) => listeners.forEach((listener) => listener(push));
  window.__tarnwickPush = deliver;

  // The page's socket: its id goes with every command, so the channels the
  // command takes reach this page load and no other.
  const page = new Promise<number>((resolve) => {
    const scheme = location.protocol === "https:" ? "wss" : "ws";
    const socket = new WebSocket(`${scheme}://${location.host}/api/socket`);
    socket.onmessage = (event) => {
      const push = JSON.parse(String(event.data)) as NativePush & { page?: number };
      if (push.kind === PUSH.hello) resolve(push.page!);
      else deliver(push);
    };
    socket.onclose = () => {
      // Signed out or the server went: the sign-in page says what to do next.
      void fetch("/api/session").then((response) => {
        if (response.status === 401) top!.location.href = "/signin.html";
      });
    };
  });

  async function post(message: Record<string, unknown>): Promise<unknown> {
    const [{ token }, id] = await Promise.all([currentSession(), page]);
    const response = await fetch("/api/request", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tarnwick-Token": token, "X-Tarnwick-Page": String(id) },
      body: JSON.stringify(message),
    });
    if (response.status === 401) top!.location.href = "/signin.html";
    const answer = (await response.json().catch(() => ({ err: response.statusText }))) as { ok?: unknown; err?: unknown };
    if ("err" in answer) throw answer.err;
    return answer.ok;
  }

  return {
    label: new URLSearchParams(location.search).get("label") ?? "main",
    pathSeparators: "/",
    request(message) {
      switch (message.kind) {
        case REQUEST.invoke:
        case REQUEST.version:
        case REQUEST.browse:
          return post(message);
        case REQUEST.window: {
          const host = tabHost();
          return host ? host.window(message) : Promise.reject("this page has no windows");
        }
        case REQUEST.emit: {
          const push = { kind: PUSH.event, event: message.event, payload: message.payload } as NativePush;
          const host = tabHost();
          if (host) host.emit(push, (message.target as string | undefined) ?? null);
          else deliver(push);
          return Promise.resolve(null);
        }
        case REQUEST.choose: {
          const host = tabHost();
          return host ? host.choose(message.folders === true) : Promise.reject("this page has no folder browser");
        }
        case REQUEST.clipboard:
          return navigator.clipboard.writeText(String(message.text)).then(() => null);
        default:
          return Promise.reject(`unknown request ${String(message.kind)}`);
      }
    },
    subscribe(listener) {
      listeners.add(listener);
    },
  };
}
