// The functions Brisvale calls in a browser session's page. Typed text is already in the
// focused field when Morrant_Browser_Inject_String is called: the page hears of it
// through the "morrant-inject" event. Keys of the on-screen keyboard are announced to the
// focused element as keydown and keyup events.
(function () {
  if (window.Morrant_Browser_Inject_String) return;
  var lastKey = "";
  function target() { return document.activeElement || document.body; }
  window.Morrant_Browser_Inject_String = function (text) {
    document.dispatchEvent(new CustomEvent("morrant-inject", {detail: String(text)}));
  };
  window.Morrant_Simulate_Keydown = function (text) {
    lastKey = String(text);
    target().dispatchEvent(new KeyboardEvent("keydown", {key: lastKey, bubbles: true}));
  };
  window.Morrant_Simulate_Keyup = function () {
    target().dispatchEvent(new KeyboardEvent("keyup", {key: lastKey, bubbles: true}));
  };
})();
