// The WebDriver session these tests talk through: WebdriverIO's protocol
// client, with the few commands the tests use under short names.
import WebDriver from "webdriver";

export class Session {
  constructor(client) {
    this.client = client;
  }

  /** Opens a session on the driver listening at `base` (http://host:port). */
  static async create(base, capabilities) {
    const { hostname, port } = new URL(base);
    const client = await WebDriver.newSession({
      hostname,
      port: Number(port),
      path: "/",
      // WebKitWebDriver speaks classic WebDriver only, and the tests poll
      // for a session themselves.
      capabilities: { "wdio:enforceWebDriverClassic": true, ...capabilities },
      connectionRetryCount: 0,
    });
    return new Session(client);
  }

  /** Runs `script` as a function body; it ends by calling its last argument. */
  executeAsync(script, ...args) {
    return this.client.executeAsyncScript(script, args);
  }
  windowHandle() {
    return this.client.getWindowHandle();
  }
  windowHandles() {
    return this.client.getWindowHandles();
  }
  switchToWindow(handle) {
    return this.client.switchToWindow(handle);
  }
  windowRect() {
    return this.client.getWindowRect();
  }
  setWindowRect({ x = null, y = null, width = null, height = null }) {
    return this.client.setWindowRect(x, y, width, height);
  }
  /** Clicks the element `selector` finds, as a user would. */
  async click(selector) {
    const element = await this.client.findElement("css selector", selector);
    if (element.error) throw new Error(`no element ${selector}: ${element.message}`);
    return this.client.elementClick(element["element-6066-11e4-a52e-4f735466cecf"]);
  }
  /** Types into the element `selector` finds, as a keyboard would ("\uE007" is Enter). */
  async type(selector, text) {
    const element = await this.client.findElement("css selector", selector);
    if (element.error) throw new Error(`no element ${selector}: ${element.message}`);
    return this.client.elementSendKeys(element["element-6066-11e4-a52e-4f735466cecf"], text);
  }
  delete() {
    return this.client.deleteSession();
  }
}
