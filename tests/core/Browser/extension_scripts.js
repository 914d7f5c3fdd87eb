// Runs the extension's two scripts in node against stand-ins for the page and the browser, with
// timers the test moves by hand. Prints "ok" when every check holds; exits 1 at the first that fails.
"use strict";
const fs = require("fs");
const vm = require("vm");
const assert = require("assert");
const folder = process.argv[2];

function fakeTimers() {
  let now = 0, next = 1;
  const timers = new Map();
  return {
    setTimeout(f, ms) { const id = next++; timers.set(id, { f, at: now + ms, every: 0 }); return id; },
    setInterval(f, ms) { const id = next++; timers.set(id, { f, at: now + ms, every: ms }); return id; },
    clearTimeout(id) { timers.delete(id); },
    clearInterval(id) { timers.delete(id); },
    pending() { return [...timers.values()].map((t) => t.at - now); },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        const [id, t] = due;
        now = t.at;
        if (t.every) t.at += t.every; else timers.delete(id);
        t.f();
      }
      now = end;
    },
  };
}

// Values made in the scripts' context, as plain values of this one.
const plain = (v) => JSON.parse(JSON.stringify(v));

function event() {
  const listeners = [];
  return { addListener: (f) => listeners.push(f), fire: (...a) => listeners.map((f) => f(...a)), listeners };
}

// --- content.js ---
{
  const timers = fakeTimers();
  const sent = [];
  const docListeners = {}, winListeners = {};
  const media = { paused: true, ended: false, currentTime: 0, duration: 200, muted: false,
                  play() { this.paused = false; return Promise.resolve(); }, pause() { this.paused = true; } };
  const onMessage = event();
  const ctx = {
    ...timers, JSON, Math, Array, String, URL, isFinite, parseInt, Promise,
    document: {
      title: "Page title", baseURI: "https://artist.bandcamp.com/track/x", head: {},
      querySelectorAll: () => [media],
      addEventListener: (t, f) => ((docListeners[t] ||= []).push(f)),
    },
    window: { addEventListener: (t, f) => ((winListeners[t] ||= []).push(f)) },
    location: { href: "https://artist.bandcamp.com/track/x" },
    navigator: { mediaSession: { metadata: { title: "Song", artist: "Band", album: "LP", artwork: [
      { src: "http://art.example.com/big.jpg", sizes: "1200x1200" },
      { src: "https://f4.bcbits.com/img/a_10.jpg", sizes: "350x350" },
      { src: "https://f4.bcbits.com/img/a_16.jpg", sizes: "700x700" }] } } },
    MutationObserver: class { observe() {} },
    chrome: { runtime: { id: "ext", lastError: undefined, sendMessage: (m, cb) => { sent.push(JSON.parse(JSON.stringify(m))); cb && cb(); },
                         onMessage } },
  };
  const fire = (t) => (docListeners[t] || []).forEach((f) => f());
  vm.runInNewContext(fs.readFileSync(folder + "/content.js", "utf8"), ctx);
  // Nothing has played at load: nothing to say, no timer.
  assert.strictEqual(sent.length, 0);
  assert.deepStrictEqual(timers.pending(), []);
  // Playing: at once (the largest https artwork), then every 10 s while it plays, and nothing
  // new for an unchanged state.
  media.play(); fire("play"); fire("playing");
  sent.unshift(null);
  assert.strictEqual(sent.length, 2);
  assert.deepStrictEqual(sent[1], { kind: "state", state: { url: "https://artist.bandcamp.com/track/x", title: "Song",
    artist: "Band", album: "LP", artwork: "https://f4.bcbits.com/img/a_16.jpg", duration: 200, position: 0,
    playing: true, muted: false } });
  media.currentTime = 9.5; timers.advance(9999);
  assert.strictEqual(sent.length, 2);
  timers.advance(1); assert.strictEqual(sent.length, 3); assert.strictEqual(sent[2].state.position, 9.5);
  timers.advance(10000); assert.strictEqual(sent.length, 4);
  // Commands from the service worker act on the element.
  onMessage.fire({ action: "toggle" }, { id: "ext" }, () => {});
  assert.strictEqual(media.paused, true);
  onMessage.fire({ action: "skip", value: 15 }, { id: "ext" }, () => {});
  assert.strictEqual(media.currentTime, 24.5);
  onMessage.fire({ action: "skip", value: -100 }, { id: "ext" }, () => {});
  assert.strictEqual(media.currentTime, 0);
  onMessage.fire({ action: "seek", value: 500 }, { id: "ext" }, () => {});
  assert.strictEqual(media.currentTime, 500);
  onMessage.fire({ action: "toggle" }, { id: "other" }, () => {});  // not ours: ignored
  assert.strictEqual(media.paused, true);
  // Paused: the heartbeat stops once the pause is reported.
  fire("pause");
  const afterPause = sent.length;
  assert.strictEqual(sent[afterPause - 1].state.playing, false);
  timers.advance(60000); assert.strictEqual(sent.length, afterPause);
  // The page goes.
  (winListeners.pagehide || []).forEach((f) => f());
  assert.deepStrictEqual(sent[sent.length - 1], { kind: "gone" });
}

// --- background.js ---
{
  const timers = fakeTimers();
  const ports = [], tabUpdates = [], windowUpdates = [], tabMessages = [];
  const onMessage = event(), onRemoved = event();
  const chrome = {
    runtime: {
      id: "ext", lastError: undefined, getManifest: () => ({ version: "1.0" }), onMessage,
      connectNative(name) {
        const port = { name, posted: [], onMessage: event(), onDisconnect: event(), postMessage(m) { this.posted.push(plain(m)); } };
        ports.push(port);
        return port;
      },
    },
    tabs: {
      query: (q, cb) => cb([{ id: 7 }]),
      sendMessage: (...a) => tabMessages.push(plain(a.slice(0, a.length - 1))),
      update: (id, props, cb) => { tabUpdates.push(plain([id, props])); cb({ id, windowId: 3 }); },
      onRemoved,
    },
    windows: { update: (id, props, cb) => { windowUpdates.push(plain([id, props])); cb && cb(); } },
  };
  const ctx = { ...timers, chrome, navigator: { userAgentData: { brands: [{ brand: "Not_A Brand" }, { brand: "Chromium" }] } },
                Number, String, Math, parseInt };
  vm.runInNewContext(fs.readFileSync(folder + "/background.js", "utf8"), ctx);
  assert.strictEqual(ports.length, 1);
  assert.strictEqual(ports[0].name, "app.vantor.browser");
  assert.deepStrictEqual(ports[0].posted[0], { v: 1, type: "hello", agent: "Chromium", version: "1.0" });
  assert.deepStrictEqual(tabMessages[0], [7, { action: "report" }]);
  // A tab's state goes out under the browser's tab id; a page cannot choose type or tab.
  onMessage.fire({ kind: "state", state: { title: "Song", type: "gone", tab: "99" } }, { id: "ext", tab: { id: 12 }, frameId: 0 });
  assert.deepStrictEqual(ports[0].posted[1], { v: 1, title: "Song", type: "state", tab: "12" });
  onMessage.fire({ kind: "gone" }, { id: "ext", tab: { id: 12 }, frameId: 4 });
  assert.deepStrictEqual(ports[0].posted[2], { v: 1, type: "gone", tab: "12:4" });
  onMessage.fire({ kind: "state", state: { title: "x" } }, { id: "elsewhere", tab: { id: 1 } });
  assert.strictEqual(ports[0].posted.length, 3);
  onRemoved.fire(12);
  assert.deepStrictEqual(ports[0].posted[3], { v: 1, type: "gone", tab: "12" });
  // Commands: toggle, seek and skip go to the tab's frame; focus raises the tab and its window.
  ports[0].onMessage.fire({ tab: "12:4", action: "skip", value: -15 });
  assert.deepStrictEqual(tabMessages[1], [12, { action: "skip", value: -15 }, { frameId: 4 }]);
  ports[0].onMessage.fire({ tab: "12", action: "focus" });
  assert.deepStrictEqual(tabUpdates, [[12, { active: true }]]);
  assert.deepStrictEqual(windowUpdates, [[3, { focused: true }]]);
  ports[0].onMessage.fire({ tab: "x", action: "toggle" });
  ports[0].onMessage.fire({ tab: "12", action: "report" });
  assert.strictEqual(tabMessages.length, 2);
  // Reconnects after 1 s, then 2 s, ...; a connection that holds 30 s starts again from 1 s.
  ports[0].onDisconnect.fire();
  timers.advance(999); assert.strictEqual(ports.length, 1);
  timers.advance(1); assert.strictEqual(ports.length, 2);
  ports[1].onDisconnect.fire();
  timers.advance(1999); assert.strictEqual(ports.length, 2);
  timers.advance(1); assert.strictEqual(ports.length, 3);
  timers.advance(30000);
  ports[2].onDisconnect.fire();
  timers.advance(1000); assert.strictEqual(ports.length, 4);
  assert.strictEqual(ports[3].posted[0].type, "hello");
}
console.log("ok");
