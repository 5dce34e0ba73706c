// Keeps the top frame from leaving the service by a followed link or a
// submitted form. The host injects it into the top frame only, in a script
// world of its own (the page and its frames see neither this code nor its
// message handler), appending the call (<internal host names>, <internal
// schemes>). Its capture listener on the window runs before any listener of
// the page; an external target is refused before a request leaves and its
// address goes to the host, which hands it to the default browser. Loads a
// page starts by script are judged by the host itself.
//
// The file is one function expression; it must not end in a semicolon.
(function (internalHosts, internalSchemes) {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.hxLinkGuard) return;
  const post = (address) => handlers.hxLinkGuard.postMessage(address);

  // The host's internal-address test, on the browser's parsed form: its own
  // scheme, or http/https on one of the service host names (the browser has
  // lower-cased the host already; trailing dots do not count).
  function isInternal(url) {
    const scheme = url.protocol.slice(0, -1);
    if (internalSchemes.includes(scheme)) return true;
    if (scheme !== "http" && scheme !== "https") return false;
    const host = url.hostname.replace(/\.+$/, "");
    return host !== "" && internalHosts.includes(host);
  }

  // The address to hand over, or null when the window may go there itself.
  // Script addresses run inside the page and load nothing.
  function externalAddress(text) {
    let url;
    try {
      url = new URL(text, document.baseURI);
    } catch {
      return null;
    }
    if (url.protocol === "javascript:") return null;
    return isInternal(url) ? null : url.href;
  }

  function linkIn(event) {
    for (const node of event.composedPath()) {
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      if ((node.localName === "a" || node.localName === "area") && node.hasAttribute("href")) return node;
    }
    return null;
  }

  // HTML links carry a resolved string, SVG links an animated value.
  function hrefOf(link) {
    const href = link.href;
    return typeof href === "string" ? href : href && href.baseVal;
  }

  // Every way a link opens: the same window, "_blank" and other targets,
  // Ctrl/Shift/Meta clicks and the middle button all hand an external
  // address over. Other buttons (the context menu) open nothing.
  function onClick(event) {
    if (event.defaultPrevented) return;
    const button = event.type === "click" ? 0 : 1;
    if (event.button !== button) return;
    const link = linkIn(event);
    if (link === null) return;
    const address = externalAddress(hrefOf(link));
    if (address === null) return;
    event.preventDefault();
    post(address);
  }

  // A form bound elsewhere: a GET form goes over with its fields as the
  // browser would have put them in the query; a POST form goes over as its
  // bare action, so its body is never sent by the window.
  function onSubmit(event) {
    if (event.defaultPrevented) return;
    const form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    const submitter = event.submitter || null;
    const method = submitter && submitter.hasAttribute("formmethod") ? submitter.formMethod : form.method;
    if (method === "dialog") return;
    const action = submitter && submitter.hasAttribute("formaction") ? submitter.formAction : form.action;
    const address = externalAddress(action);
    if (address === null) return;
    event.preventDefault();
    if (method !== "get") return post(address);
    const url = new URL(address);
    const fields = new URLSearchParams();
    for (const [name, value] of new FormData(form, submitter)) {
      fields.append(name, typeof value === "string" ? value : value.name);
    }
    url.search = fields.toString();
    post(url.href);
  }

  window.addEventListener("click", onClick, true);
  window.addEventListener("auxclick", onClick, true);
  window.addEventListener("submit", onSubmit, true);
})
