'use strict';
// The web client's event hub, also published as window.Events for the host's plugins.
// Handlers are called as handler(event, ...args) with event = {type, target}.
(function () {
  const registry = new WeakMap();

  function handlers(obj, name, create) {
    let byName = registry.get(obj);
    if (!byName) {
      if (!create) return null;
      byName = new Map();
      registry.set(obj, byName);
    }
    let list = byName.get(name);
    if (!list && create) {
      list = [];
      byName.set(name, list);
    }
    return list || null;
  }

  function eachName(names, fn) {
    String(names).split(' ').filter(Boolean).forEach(fn);
  }

  const Events = {
    on(obj, names, fn) {
      if (!obj || typeof fn !== 'function') return;
      eachName(names, (name) => handlers(obj, name, true).push(fn));
    },
    off(obj, names, fn) {
      if (!obj) return;
      eachName(names, (name) => {
        const list = handlers(obj, name, false);
        if (!list) return;
        if (fn === undefined) {
          list.length = 0;
          return;
        }
        const i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
      });
    },
    trigger(obj, name, args) {
      const list = obj ? handlers(obj, name, false) : null;
      if (!list || list.length === 0) return;
      const event = { type: name, target: obj };
      const extra = Array.isArray(args) ? args : args === undefined ? [] : [args];
      for (const fn of list.slice()) {
        try {
          fn.apply(obj, [event, ...extra]);
        } catch (err) {
          console.error(`Events: handler of "${name}" failed:`, err);
        }
      }
    },
  };

  window.DemoEvents = Events;
})();
