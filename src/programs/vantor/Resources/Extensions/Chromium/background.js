// Carries media states from the tabs to the Vantor app through its native host, and the app's
// commands back. Tabs are numbered by the browser's own tab ids. Talks to nothing else.
"use strict";

const HOST = "app.vantor.browser";
const FIRST_DELAY_MS = 1000;
const LONGEST_DELAY_MS = 60000;
const STEADY_MS = 30000;

let port = null;
let delay = FIRST_DELAY_MS;
let retry = null;
let steady = null;

function agent() {
  const brands = (navigator.userAgentData && navigator.userAgentData.brands) || [];
  const named = brands.map((b) => b.brand).find((b) => !/not.*brand/i.test(b) && b !== "Chromium");
  return named || "Chromium";
}

function post(message) {
  if (!port) return;
  try {
    port.postMessage({ v: 1, ...message });
  } catch (e) {
    // The port closed under us; onDisconnect reconnects.
  }
}

function tabKey(sender) {
  return sender.frameId ? `${sender.tab.id}:${sender.frameId}` : String(sender.tab.id);
}

function connect() {
  retry = null;
  try {
    port = chrome.runtime.connectNative(HOST);
  } catch (e) {
    port = null;
    return scheduleReconnect();
  }
  port.onMessage.addListener(onCommand);
  port.onDisconnect.addListener(() => {
    void chrome.runtime.lastError;
    port = null;
    clearTimeout(steady);
    scheduleReconnect();
  });
  post({ type: "hello", agent: agent(), version: chrome.runtime.getManifest().version });
  // A connection that holds is not a failure: the next drop starts from the first delay.
  steady = setTimeout(() => (delay = FIRST_DELAY_MS), STEADY_MS);
  // Tabs that were playing before this connection tell it again.
  chrome.tabs.query({}, (tabs) => {
    for (const tab of tabs || []) chrome.tabs.sendMessage(tab.id, { action: "report" }, () => void chrome.runtime.lastError);
  });
}

function scheduleReconnect() {
  if (retry !== null) return;
  retry = setTimeout(connect, delay);
  delay = Math.min(delay * 2, LONGEST_DELAY_MS);
}

function parseTab(text) {
  const [tab, frame] = String(text).split(":").map((n) => parseInt(n, 10));
  return Number.isInteger(tab) ? { tab, frame: Number.isInteger(frame) ? frame : 0 } : null;
}

function onCommand(command) {
  const target = command && parseTab(command.tab);
  if (!target) return;
  if (command.action === "focus") {
    chrome.tabs.update(target.tab, { active: true }, (tab) => {
      if (chrome.runtime.lastError || !tab) return;
      chrome.windows.update(tab.windowId, { focused: true }, () => void chrome.runtime.lastError);
    });
    return;
  }
  if (!["toggle", "seek", "skip"].includes(command.action)) return;
  chrome.tabs.sendMessage(target.tab, { action: command.action, value: command.value }, { frameId: target.frame },
                          () => void chrome.runtime.lastError);
}

chrome.runtime.onMessage.addListener((message, sender) => {
  if (sender.id !== chrome.runtime.id || !sender.tab || !message) return;
  const tab = tabKey(sender);
  if (message.kind === "state") post({ ...message.state, type: "state", tab });
  else if (message.kind === "gone") post({ type: "gone", tab });
});

chrome.tabs.onRemoved.addListener((tabId) => post({ type: "gone", tab: String(tabId) }));

connect();
