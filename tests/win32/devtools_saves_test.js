// A game's saves in the WebView2 pane, against a real Chromium engine (the
// runtime's engine): the Windows program's way to them
// (devtools_saves_host.exe under Wine, the program's own code) calls the
// engine's DevTools protocol, and this script carries each call to the
// page's session and back, as the runtime's view does.
//
//   node devtools_saves_test.js WINE HOST.exe
//
// The page is hostile: before anything of the program runs it replaces
// what a script of its world would read with (URL, the document's and the
// elements' methods, the storage's, arrays' and JSON's), lists a movie of
// another site only in a frame of another origin, and keeps a save of its
// own and one it planted for another site. The program must see the
// movies the page really shows and the storage as it is, and its writes
// must reach the page's storage after its players are gone. The control:
// the same questions asked in the page's own world get the page's forgeries,
// so the attack is live.
//
// Standard library only; needs chromium. Prints one line per case and ends
// with "N passed, N failed"; exits 1 when any failed.
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

const [wine, hostExe] = process.argv.slice(2);
const WAIT_MS = 60000;

// The page's own script, run before anything else of its document.
const forgeries = `<script>
  const fake = ["forged.test"];
  window.URL = function () { return { hostname: "forged.test" }; };
  Document.prototype.querySelectorAll = function () { return []; };
  Element.prototype.querySelectorAll = function () { return []; };
  Element.prototype.getAttribute = function () { return "http://forged.test/f.swf"; };
  Element.prototype.querySelector = function () { return null; };
  Array.prototype.includes = function () { return true; };
  Array.prototype.push = function () { return 0; };
  Storage.prototype.getItem = function () { return "forged"; };
  Storage.prototype.setItem = function () {};
  Storage.prototype.key = function () { return "forged.test/x.swf/forged"; };
  JSON.stringify = function () { return '["forged.test"]'; };
  window.page = "http://forged.test/"; window.limit = 0; window.hosts = fake;
</script>`;

function pages(crossOrigin) {
  return {
    "/game.html": `<!doctype html><html><head>${forgeries}</head><body>
      <embed src="http://movies.test/game/m.swf" type="application/x-shockwave-flash">
      <object data="//other.test/o.swf"></object>
      <object><param name="Movie" value="http://param.test/p.swf"></object>
      <ruffle-embed src="http://ruffle.test/r.swf"></ruffle-embed>
      <iframe src="/inner.html"></iframe>
      <iframe src="${crossOrigin}/cross.html"></iframe>
      </body></html>`,
    "/inner.html": `<!doctype html><body><embed src="http://framed.test/f.swf"></body>`,
    "/cross.html": `<!doctype html><body><embed src="http://cross.test/c.swf"></body>`,
    "/plain.html": `<!doctype html><body><embed src="http://movies.test/game/m.swf"></body>`,
  };
}

// The DevTools protocol over a pipe: JSON messages ended by a NUL byte.
class Browser {
  constructor() {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), "wgs-saves-"));
    const args = ["--headless", "--remote-debugging-pipe", "--user-data-dir=" + this.profile, "--no-first-run",
                  "--mute-audio"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    this.proc = spawn("chromium", args, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
    this.next = 1;
    this.waiting = new Map();
    let buffer = Buffer.alloc(0);
    this.proc.stdio[4].on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
        const message = JSON.parse(buffer.slice(0, end).toString());
        buffer = buffer.slice(end + 1);
        const waiter = this.waiting.get(message.id);
        if (waiter) {
          this.waiting.delete(message.id);
          waiter(message);
        }
      }
    });
  }
  // The whole answer: { result } or { error }.
  call(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.proc.stdio[3].write(JSON.stringify(message) + "\0");
    return new Promise((resolve) => this.waiting.set(id, resolve));
  }
  async send(method, params = {}, sessionId = undefined) {
    const answer = await this.call(method, params, sessionId);
    if (answer.error) throw new Error(method + ": " + JSON.stringify(answer.error));
    return answer.result;
  }
  async close() {
    const ended = new Promise((r) => this.proc.once("exit", r));
    this.proc.kill();
    await ended;
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// Runs the program's operation, carrying its calls to the page's session.
function program(browser, sessionId, operation) {
  return new Promise((resolve, reject) => {
    const host = spawn(wine, [hostExe], { stdio: ["pipe", "pipe", "ignore"] });
    const calls = [];
    let buffer = "";
    let finished = null;
    const timer = setTimeout(() => { host.kill(); reject(new Error("the program did not finish")); }, WAIT_MS);
    host.stdout.setEncoding("utf8");
    host.stdout.on("data", async (chunk) => {
      buffer += chunk;
      for (let end = buffer.indexOf("\n"); end >= 0; end = buffer.indexOf("\n")) {
        const line = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (line.done) { finished = line; continue; }
        calls.push(line);
        const answer = await browser.call(line.method, line.params, sessionId);
        host.stdin.write(JSON.stringify({ id: line.id, result: answer.result, error: answer.error }) + "\n");
      }
    });
    host.on("exit", () => {
      clearTimeout(timer);
      if (finished) resolve({ ...finished, calls }); else reject(new Error("the program ended without an answer"));
    });
    host.stdin.write(JSON.stringify(operation) + "\n");
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  let port = 0;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const page = pages(`http://localhost:${port}`)[url.pathname];
    res.writeHead(page ? 200 : 404, { "Content-Type": "text/html" });
    res.end(page || "");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  port = server.address().port;
  const origin = `http://127.0.0.1:${port}`;
  let passed = 0, failed = 0;
  function check(name, ok, detail) {
    if (ok) passed++; else failed++;
    console.log(`${ok ? "ok" : "FAILED"}: ${name}${ok || detail === undefined ? "" : " (" + detail + ")"}`);
  }

  const browser = new Browser();
  try {
    const { targetId } = await browser.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
    const page = (method, params) => browser.send(method, params, sessionId);
    await page("Page.enable");
    // The test's own look at the page, in a world of its own.
    async function truth(expression) {
      const { frameTree } = await page("Page.getFrameTree");
      const { executionContextId } = await page("Page.createIsolatedWorld", { frameId: frameTree.frame.id });
      const { result } = await page("Runtime.evaluate",
                                    { expression, contextId: executionContextId, returnByValue: true });
      return result.value;
    }
    async function load(address) {
      await page("Page.navigate", { url: address });
      for (const start = Date.now(); Date.now() - start < WAIT_MS; await sleep(100)) {
        const state = await truth("document.readyState + ' ' + location.href").catch(() => "");
        if (state === "complete " + address) return;
      }
      throw new Error("the page did not load: " + address);
    }

    await load(`${origin}/game.html`);
    // Saves the page's storage holds, set from the test's own world.
    await truth(`localStorage.setItem("127.0.0.1/game.swf/slot", "AAAA");
                 localStorage.setItem("victim.test/v.swf/token", "BBBB"); true`);
    const pageWorld = (await page("Runtime.evaluate", {
      expression: `[document.querySelectorAll("*").length === 0, localStorage.getItem("127.0.0.1/game.swf/slot") === "forged",
                    new URL("http://a.test/").hostname === "forged.test"].join()`,
      returnByValue: true })).result.value;
    check("control: in the page's own world the forgeries answer", pageWorld === "true,true,true", pageWorld);

    const hosts = await program(browser, sessionId, { op: "hosts", page: `${origin}/game.html` });
    const expected = ["127.0.0.1", "movies.test", "other.test", "param.test", "ruffle.test", "framed.test"];
    check("the movies' hosts are those the page shows, its own first, a frame of its origin's included",
          hosts.ok && JSON.stringify(hosts.hosts) === JSON.stringify(expected), JSON.stringify(hosts.hosts));
    check("a movie in a frame of another origin is not the page's", hosts.ok && !hosts.hosts.includes("cross.test"));
    const evaluations = hosts.calls.filter((c) => c.method === "Runtime.evaluate");
    const worlds = hosts.calls.filter((c) => c.method === "Page.createIsolatedWorld");
    check("the program's script ran in a world it made, never in the page's",
          evaluations.length === 1 && worlds.length === 1 && Number.isInteger(evaluations[0].params.contextId),
          JSON.stringify(hosts.calls.map((c) => c.method)));

    const read = await program(browser, sessionId, { op: "read" });
    const stored = new Map(read.items || []);
    check("the storage is read as it is, not as the page's world says",
          read.ok && stored.get("127.0.0.1/game.swf/slot") === "AAAA" && stored.get("victim.test/v.swf/token") === "BBBB" &&
          !stored.has("forged.test/x.swf/forged"), JSON.stringify(read.items));

    const chinese = "127.0.0.1/游戏.swf/存档";
    const written = await program(browser, sessionId,
                                  { op: "write", items: [["127.0.0.1/game.swf/slot", "CCCC"], [chinese, "中文值"]] });
    const after = await truth(`JSON.stringify([localStorage.getItem("127.0.0.1/game.swf/slot"),
      localStorage.getItem(${JSON.stringify(chinese)}), document.getElementsByTagName("ruffle-embed").length,
      document.getElementsByTagName("embed").length])`);
    check("a write reaches the page's storage, Chinese kept, after its players are gone",
          written.ok && after === JSON.stringify(["CCCC", "中文值", 0, 1]), after);

    // The same movies without the page's tricks: the harness sees what the page shows.
    await load(`${origin}/plain.html`);
    const plain = await program(browser, sessionId, { op: "hosts", page: `${origin}/plain.html` });
    check("control: a plain page's movies", plain.ok && JSON.stringify(plain.hosts) === '["127.0.0.1","movies.test"]',
          JSON.stringify(plain.hosts));

    // A page of no origin of its own has no storage to read.
    await page("Page.navigate", { url: "data:text/html,<p>no origin</p>" });
    await sleep(1000);
    const opaque = await program(browser, sessionId, { op: "read" });
    check("a page of no origin gives no storage", !opaque.ok && opaque.items.length === 0, JSON.stringify(opaque));
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
