// A small W3C WebDriver client: just the commands these tests use, over the
// driver's HTTP interface.
export class WebDriverError extends Error {}

async function call(method, url, body) {
  const response = await fetch(url, {
    method,
    headers: { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok || answer.value?.error)
    throw new WebDriverError(`${method} ${url}: ${answer.value?.error}: ${answer.value?.message}`);
  return answer.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await call("POST", `${base}/session`, { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  command(method, path, body) {
    return call(method, `${this.base}/session/${this.id}${path}`, body);
  }

  /** Runs `script` as a function body; it ends by calling its last argument. */
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }
  windowHandle() {
    return this.command("GET", "/window");
  }
  windowHandles() {
    return this.command("GET", "/window/handles");
  }
  switchToWindow(handle) {
    return this.command("POST", "/window", { handle });
  }
  windowRect() {
    return this.command("GET", "/window/rect");
  }
  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }
  delete() {
    return call("DELETE", `${this.base}/session/${this.id}`);
  }
}
