// The page's side of Brisvale's bridge. Injected after every load; a second injection
// keeps the first one's state.
//   Morrant.call("/util", "Log", ["text"], done)
//   Morrant.call("/keyboard", "loadKeyboard", ["qwerty"], done, ["withOrientation", 1])
// One call is under way at a time; the others wait their turn. Each ends when the
// application answers with Morrant._completeInvoke(…), whose values go to done.
(function () {
  if (window.Morrant) return;
  var queue = [], current = null;
  function start() {
    if (current || !queue.length) return;
    current = queue.shift();
    window.location.href = current.url;
  }
  window.Morrant = {
    call: function (module, method, values, done, more) {
      var items = [];
      if (!values || !values.length) items.push(encodeURIComponent(method));
      else items.push(encodeURIComponent(method) + "=" + encodeURIComponent(values[0]));
      for (var i = 0; more && i + 1 < more.length; i += 2)
        items.push(encodeURIComponent(more[i]) + "=" + encodeURIComponent(more[i + 1]));
      queue.push({url: "invoke:" + module + "?" + items.join("&"), done: done});
      start();
    },
    _completeInvoke: function () {
      var finished = current;
      current = null;
      if (finished && finished.done) finished.done.apply(null, arguments);
      start();
    }
  };
  document.dispatchEvent(new Event("morrant-ready"));
})();
