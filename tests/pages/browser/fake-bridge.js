// A stand-in for the native object the desktop shell injects as `window.__tarnwick`.
// It answers requests from a script given in `window.__fakeSetup` and lets the test
// push channel messages, events, drags and window notifications into the page.
//
// __fakeSetup: {
//   label,                      this window's label
//   pathSeparators,             what separates folders in paths ("/" when left out)
//   commands: { name: {value} | {error: message} | {refused: message} | "hold" },
//   windows: [labels already open],
//   createFails: { label: message },
//   version, clipboardFails,
//   chosen                      what the file chooser answers: paths, or {error: message}
// }
//
// Commands come from the shared declaration (`window.__commandDeclaration`): a
// call of an unknown command or with bad arguments is refused with the shell's
// own error (`window.__commandRefusal`) before the script is asked. As with
// the shell, a command's own failure ({error}) rejects with {Other: message};
// a refused call ({refused}) and the shell's own refusals, with the plain message.
(() => {
  const setup = window.__fakeSetup;
  const declaration = window.__commandDeclaration;
  for (const name of Object.keys(setup.commands ?? {}))
    if (!declaration.commands.some((command) => command.name === name)) throw new Error(`no command ${name} to script`);
  const failure = (message) => Promise.reject(message);
  const rejection = (outcome) => ("refused" in outcome ? outcome.refused : { Other: outcome.error });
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
      if ("value" in outcome) call.resolve(outcome.value);
      else call.reject(rejection(outcome));
    },
    channelOf(cmd) {
      const call = fake.calls.filter((c) => c.kind === "invoke" && c.cmd === cmd).at(-1);
      return call?.args?.onEvent?.$channel;
    },
    destroy(label) {
      windows.delete(label);
      fake.push({ kind: "window", label, event: "destroyed" });
    },
  };

  function answerCommand(message) {
    const refused = window.__commandRefusal(declaration, message.cmd, message.args);
    if (refused) return Promise.reject(refused);
    const script = setup.commands?.[message.cmd];
    if (script === "hold") return new Promise((resolve, reject) => held.push({ cmd: message.cmd, resolve, reject }));
    if (!script) return failure(`the test scripted no answer to ${message.cmd}`);
    return "value" in script ? Promise.resolve(script.value) : Promise.reject(rejection(script));
  }

  function answerWindow({ op, label, options }) {
    const window = windows.get(label);
    switch (op) {
      case "create": {
        if (setup.createFails && label in setup.createFails) return failure(setup.createFails[label]);
        if (window) return failure(`a window labelled ${label} already exists`);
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
        return window ? Promise.resolve(null) : failure(`window not found: ${label}`);
    }
  }

  window.__fake = fake;
  window.__tarnwick = {
    label: setup.label,
    pathSeparators: setup.pathSeparators ?? "/",
    subscribe(listener) {
      listeners.push(listener);
    },
    request(message) {
      // Requests cross a JSON boundary in the real shell too (channels become {$channel: id}).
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
        case "choose":
          if (setup.chosen === undefined) return failure("the test scripted no chooser");
          return "error" in setup.chosen ? failure(setup.chosen.error) : Promise.resolve(setup.chosen);
        case "clipboard":
          if (setup.clipboardFails) return failure("clipboard refused");
          fake.clipboard.push(copy.text);
          return Promise.resolve(null);
        default:
          return failure(`unknown request ${copy.kind}`);
      }
    },
  };
})();
