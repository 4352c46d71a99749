// The page around the program: its working directory in the browser's storage (first filled with
// the examples, saved again whenever the program writes), upload and download of files, the
// simulated PC's settings and the seed from the address, the seed in the panel, the plots and
// the trace's download (plots.js), the typing field and keys of touch screens, where the keyboard
// goes, the question before unsaved work is left, the page kept for offline use, and what the page
// shows when the program ends.
'use strict';
(function() {
  var WORK = '/work';
  var FILLED_NAME = '.filled';  // a leading dot: the program's file search skips it
  var FILLED = WORK + '/' + FILLED_NAME;
  // A save's temporary file beside its target (".trained.net.Ab3dE9"): never listed nor kept.
  var TEMPORARY = /^\..+\.[A-Za-z0-9]{6}$/;
  var params = new URLSearchParams(location.search);
  var $ = function(id) { return document.getElementById(id); };

  // Settings of the simulated PC that the address may choose (?video=ega&scale=1 ...), and the
  // session's seed (?seed=N), which repeats a session and matches avalanche-batch --seed N.
  var SETTINGS = {
    video: ['AVALANCHE_VIDEO', /^(vga|ega|herc|cga)$/],
    scale: ['AVALANCHE_SCALE', /^([1-9]|1[0-6])$/],
    ems: ['AVALANCHE_EMS', /^[01]$/],
    ems_pages: ['AVALANCHE_EMS_PAGES', /^[0-9]{1,5}$/],
    mouse: ['AVALANCHE_MOUSE', /^[01]$/],
    seed: ['AVALANCHE_SEED', /^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$/],
  };
  // The page's own settings: ?plots=0, the simulated PC alone, nothing recorded of its runs; ?args,
  // words for the program (the tests').
  var OWN = {plots: /^[01]$/, args: /^/};
  var plotsWanted = params.get('plots') !== '0';
  var args = (params.get('args') || '').split(/\s+/).filter(function(w) {
    return /^[A-Za-z0-9=._-]{1,40}$/.test(w);
  }).slice(0, 16);

  var FS = null;
  var syncTimer = 0, syncDue = Infinity, syncing = false, syncAgain = false, afterSync = [];
  var kept = true;  // false when the browser gives the page no storage
  var filesOpen = false;

  function say(text) { $('status').textContent = text; }

  function isFile(path) {
    try {
      return FS.isFile(FS.stat(path).mode);
    } catch (e) {
      return false;
    }
  }

  // ---- The working directory ----

  // Two pages on one storage would each save their own copy of the directory over the other's,
  // and files would be lost: only the page that holds the lock runs the program. A page being
  // reloaded lets go of it a moment after the new one asks, so the new one asks a few times.
  function withStorageLock(then) {
    if (!navigator.locks) return then();
    var tries = 0;
    var ask = function() {
      navigator.locks.request('avalanche-working-directory', {ifAvailable: true}, function(lock) {
        if (lock) {
          then();
          return new Promise(function() {});  // held while the page is open
        }
        if (++tries < 12) setTimeout(ask, 250);
        else ended('The simulator is open in another tab or window of this browser. Close it, then start again here.');
      });
    };
    ask();
  }

  function setUp() {
    FS = Module.FS;
    // Every setting of the address the page does not take is named, in the address's order.
    var refused = [];
    params.forEach(function(value, key) {
      var known = SETTINGS.hasOwnProperty(key) ? SETTINGS[key][1] : OWN.hasOwnProperty(key) ? OWN[key] : null;
      if (known && known.test(value)) {
        if (SETTINGS.hasOwnProperty(key)) Module.ENV[SETTINGS[key][0]] = value;
      } else {
        refused.push('?' + key + '=' + value);
      }
    });
    if (refused.length === 1) say(refused[0] + ' is not a setting the page takes; it was left out.');
    else if (refused.length) {
      say(refused.slice(0, -1).join(', ') + ' and ' + refused[refused.length - 1] +
          ' are not settings the page takes; they were left out.');
    }
    Module.addRunDependency('files');
    withStorageLock(openFiles);
  }

  function openFiles() {
    FS.mkdir(WORK);
    try {
      FS.mount(FS.filesystems.IDBFS, {}, WORK);
    } catch (e) {
      kept = false;
    }
    FS.syncfs(true, function(err) {
      if (err) {
        kept = false;
        say('This browser keeps no files for the page: they last until it is closed.');
      }
      var fresh = !isFile(FILLED);
      if (fresh) {
        FS.readdir('/examples').forEach(function(name) {
          var from = '/examples/' + name, to = WORK + '/' + name;
          if (isFile(from) && !isFile(to)) FS.writeFile(to, FS.readFile(from));
        });
        FS.writeFile(FILLED, '');
      }
      // A save cut short in an earlier visit may have left its temporary file in storage.
      var stray = FS.readdir(WORK).filter(function(n) { return TEMPORARY.test(n) && isFile(WORK + '/' + n); });
      stray.forEach(function(n) { FS.unlink(WORK + '/' + n); });
      FS.chdir(WORK);
      filesOpen = true;
      watchWrites();
      listFiles();
      if (fresh || stray.length) changed(0);
      Module.removeRunDependency('files');
    });
  }

  function inWork(path) { return typeof path === 'string' && path.indexOf(WORK + '/') === 0; }

  // A network file written: the runs so far are saved.
  var runsSaved = 0;
  function written(path) {
    if (/\.net$/i.test(path) && panel) runsSaved = window.avalanchePlots.runs();
  }

  // Every write, rename and removal in the working directory is saved to storage soon after.
  function watchWrites() {
    var close = FS.close, write = FS.write, rename = FS.rename, unlink = FS.unlink;
    FS.close = function(stream) {
      var writing = stream && (stream.flags & 3) !== 0 && inWork(stream.path);
      try {
        return close.apply(this, arguments);
      } finally {
        if (writing) {
          written(stream.path);
          changed(100);
        }
      }
    };
    FS.write = function(stream) {
      var n = write.apply(this, arguments);
      if (inWork(stream.path)) changed(1000);  // a report still open is saved now and then
      return n;
    };
    var moved = function(original) {
      return function() {
        try {
          return original.apply(this, arguments);
        } finally {
          changed(100);
        }
      };
    };
    FS.rename = function(from, to) {
      try {
        return rename.apply(this, arguments);
      } finally {
        // (The program names the file from its working directory.)
        var target = typeof to === 'string' && to.charAt(0) !== '/' ? FS.cwd().replace(/\/$/, '') + '/' + to : to;
        if (inWork(target)) written(target);
        changed(100);
      }
    };
    FS.unlink = moved(unlink);
  }

  function changed(delay) {
    var due = Date.now() + delay;
    if (syncTimer && due >= syncDue) return;
    clearTimeout(syncTimer);
    syncDue = due;
    syncTimer = setTimeout(sync, delay);
  }

  function sync() {
    clearTimeout(syncTimer);
    syncTimer = 0;
    syncDue = Infinity;
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, function(err) {
      syncing = false;
      if (err && kept) say('The files could not be saved in this browser: ' + err);
      listFiles();
      if (syncAgain) {
        syncAgain = false;
        sync();
        return;
      }
      afterSync.splice(0).forEach(function(f) { f(kept ? err : null); });
    });
  }

  // Runs f once everything written so far is in storage, with the storage's error if it failed.
  function whenSaved(f) {
    if (!filesOpen) return f(null);
    afterSync.push(f);
    sync();
  }

  // ---- The file panel ----

  var listed = '';
  function listFiles() {
    var list = $('files');
    // Every file the program can have written, even one with a leading dot (a network saved with
    // the offered name ".net" is ".net.net"); only the page's own mark and the temporary files of
    // saves are left out.
    var names = FS.readdir(WORK).filter(function(n) {
      return n !== FILLED_NAME && !TEMPORARY.test(n) && isFile(WORK + '/' + n);
    }).sort();
    var sizes = names.map(function(n) { return FS.stat(WORK + '/' + n).size; });
    // Rebuilt only when something changed, so that a button is not replaced under the pointer.
    var now = JSON.stringify([names, sizes]);
    if (now === listed) return;
    listed = now;
    list.textContent = '';
    names.forEach(function(name, i) {
      var li = document.createElement('li');
      var label = document.createElement('span');
      label.className = 'name';
      label.textContent = name;
      label.title = name;
      var size = document.createElement('span');
      size.className = 'size';
      size.textContent = sizes[i] + ' B';
      var get = document.createElement('button');
      get.type = 'button';
      get.textContent = 'Download';
      get.setAttribute('aria-label', 'Download ' + name);
      get.dataset.file = name;
      get.addEventListener('click', function() { download(name); });
      li.append(label, size, get);
      list.appendChild(li);
    });
  }

  function download(name) {
    var path = WORK + '/' + name;
    if (!isFile(path)) return say(name + ' is no longer there.');
    downloadBytes(FS.readFile(path), name, 'application/octet-stream');
    backToScreen();
  }

  // After using the panel with the mouse, the keyboard goes back to the program; one who uses the
  // panel by keyboard stays where they are.
  function backToScreen() {
    if (!$('ended').hidden || byKeyboard) return;
    if (touchScreen && $('typing') === document.activeElement) return;
    $('screen').focus();
  }

  // Only data and network files with plain names come in, none larger than any such file can be.
  var MAX_UPLOAD = 1 << 20;
  function upload(files) {
    var done = [];
    var next = function(i) {
      if (i >= files.length) {
        if (done.length) say('Uploaded ' + done.join(', ') + '.');
        $('upload').value = '';
        backToScreen();
        return;
      }
      var f = files[i];
      var name = f.name;
      if (!/^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/.test(name) || !/\.(dat|net)$/i.test(name)) {
        say(name + ' was not uploaded: only .dat and .net files whose names have letters, digits, ' +
            'dots, dashes and underscores.');
        return next(i + 1);
      }
      if (f.size > MAX_UPLOAD) {
        say(name + ' was not uploaded: it is larger than a data or network file can be.');
        return next(i + 1);
      }
      f.arrayBuffer().then(function(bytes) {
        var path = WORK + '/' + name;
        if (isFile(path) && !window.confirm('Replace ' + name + ' in the working directory?')) return next(i + 1);
        FS.writeFile(path, new Uint8Array(bytes));
        done.push(name);
        changed(0);
        next(i + 1);
      }, function() {
        say(name + ' could not be read.');
        next(i + 1);
      });
    };
    next(0);
  }

  // ---- The end of the program ----

  function ended(text) {
    whenSaved(function() {
      $('ended-text').textContent = text;
      $('ended').hidden = false;
      $('restart').focus();
    });
  }

  // ---- The seed and the plots ----

  var seed = null;
  function caption(text) {
    var m = /\(seed ([0-9]+)\)/.exec(text);
    if (!m) return;
    seed = m[1];
    layout();  // the screen is open: its mode is known
    $('seed').textContent = 'Seed ' + seed;
    var again = new URLSearchParams(location.search);
    again.set('seed', seed);
    $('again').href = '?' + again.toString();
    $('again').hidden = false;
  }

  function downloadBytes(bytes, name, type) {
    var url = URL.createObjectURL(new Blob([bytes], {type: type}));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 60000);
  }

  // ---- The layout ----

  // Beside the screen, the panel takes what the screen leaves: at least 320 pixels, at most 640.
  // (The screen's size follows PictureRect in src/platform/placement.cpp: a whole factor from 2
  // up, else the largest 4:3 that fits. Under the screen nothing takes what a whole factor would
  // leave: the picture takes the largest 4:3 that fits, fillCanvas below.)
  var MIN_PANEL = 320, MAX_PANEL = 640;
  var narrow = window.matchMedia('(max-width: 899px)');
  function picture(w, h, modeW) {
    var lw = modeW, lh = modeW * 3 / 4;
    var s = Math.min(Math.floor(w / lw), Math.floor(h / lh));
    if (s >= 2) return {w: lw * s, h: lh * s};
    return w * lh <= h * lw ? {w: w, h: Math.floor(w * lh / lw)} : {w: Math.floor(h * lw / lh), h: h};
  }
  function layout() {
    var side = $('side');
    if (narrow.matches || params.get('scale')) {
      side.style.width = '';
      return;
    }
    var dpr = window.devicePixelRatio || 1;
    var vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
    var mode = window.Module && Module.webState && Module.webState.mode ? Module.webState.mode.w : 640;
    var p = picture(Math.round((vw - MIN_PANEL) * dpr), Math.round(vh * dpr), mode);
    side.style.width = Math.max(MIN_PANEL, Math.min(MAX_PANEL, Math.floor(vw - p.w / dpr))) + 'px';
  }
  window.addEventListener('resize', layout);
  layout();

  var panel = null;
  if (plotsWanted) {
    panel = window.avalanchePlots.start({
      program: function() { return !!(window.Module.askForTrace && Module.askForTrace()); },
      done: function(bytes) {
        downloadBytes(bytes, 'trace-seed-' + (seed === null ? 'unknown' : seed) + '.csv', 'text/csv');
        backToScreen();
      },
    });
  } else {
    $('plots').hidden = true;
  }

  // ---- Where the keys go ----

  // Whether the panel is being used by keyboard: Tab or F6 brought the keys there, no click since.
  var byKeyboard = false;
  document.addEventListener('keydown', function(e) {
    if (e.key === 'Tab' && document.activeElement !== $('screen')) byKeyboard = true;
  }, true);
  document.addEventListener('pointerdown', function() { byKeyboard = false; }, true);
  // F6 (the screen passes it to the page) hands the keys to the panel: Tab then goes through its
  // controls, Shift+Tab from the first back to the screen; Shift+F6 goes to its last control.
  function releaseKeys(backwards) {
    byKeyboard = true;
    if (!backwards) return $('side').focus();
    var all = controls();
    (all.length ? all[all.length - 1] : $('side')).focus();
  }
  function controls() {
    return Array.prototype.filter.call($('side').querySelectorAll('a[href], button, input, [tabindex="0"]'), function(el) {
      return !el.disabled && el.offsetParent !== null;
    });
  }
  var keysShown = function() {
    document.body.classList.toggle('screen-keys', document.activeElement === $('screen'));
  };
  document.addEventListener('focusin', keysShown);
  document.addEventListener('focusout', function() { setTimeout(keysShown, 0); });

  // ---- Touch screens: the typing field and the keys a phone lacks ----

  var touchScreen = false;
  function touchFound() {
    if (touchScreen) return;
    touchScreen = true;
    document.body.classList.add('touch');
    $('keys').hidden = false;
  }
  if (window.matchMedia('(any-pointer: coarse)').matches) touchFound();

  // The field's text as the program has been given it: each change is given as Backspaces back to
  // where the two part, then the new characters, so that the program's field holds what this one
  // does, a phone's word suggestions and corrections included.
  var given = '';
  function clearTyping() {
    given = '';
    $('typing').value = '';
  }
  $('typing').addEventListener('input', function() {
    var now = $('typing').value, same = 0;
    while (same < given.length && same < now.length && given[same] === now[same]) ++same;
    for (var back = Array.from(given.slice(same)).length; back > 0; --back) Module.pressKey('Backspace');
    Module.typeText(now.slice(same));
    given = now;
  });
  // The keys that edit or end the program's field come from the keyboard as they are.
  var FIELD_KEYS = {Enter: 1, Escape: 1, ArrowUp: 1, ArrowDown: 1, ArrowLeft: 1, ArrowRight: 1, Home: 1, End: 1,
                    PageUp: 1, PageDown: 1, Delete: 1, Insert: 1};
  $('typing').addEventListener('keydown', function(e) {
    if (e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
    var code = e.key === 'Enter' ? 'Enter' : e.key === 'Escape' ? 'Escape' : e.code;
    if (FIELD_KEYS[e.key] || (e.key === 'Backspace' && !$('typing').value)) {
      e.preventDefault();
      Module.pressKey(FIELD_KEYS[e.key] ? code || e.key : 'Backspace');
      if (e.key === 'Enter' || e.key === 'Escape') answered();
    }
  });
  Array.prototype.forEach.call($('keyrow').querySelectorAll('button'), function(b) {
    // The keyboard stays where it was (a phone's stays up while the typing field has it).
    b.addEventListener('mousedown', function(e) { e.preventDefault(); });
    b.addEventListener('click', function() {
      var code = b.dataset.code;
      if (code === 'Backspace' && given) {
        // The field's last character goes, as a Backspace typed there would take it.
        $('typing').value = Array.from(given).slice(0, -1).join('');
        given = $('typing').value;
      } else if (code === 'Enter' || code === 'Escape') {
        answered();
      }
      Module.pressKey(code);
    });
  });

  // When the program asks for text the field takes the keyboard, and gives it back a moment after
  // the question is over (a dialog of several questions asks the next at once).
  // (An answer given with Enter or Esc ends the question at once: a run that follows does not
  // wait, and the page would hear of no end until it is over.)
  var asking = false, focusedToAsk = false, doneAsking = 0;
  function waitsFor(waits) {
    var text = (waits & 2) !== 0;
    if (text === asking) return;
    asking = text;
    setTimeout(function() {
      $('keys').classList.toggle('asking', asking);
      if (!touchScreen) return;
      clearTimeout(doneAsking);
      if (!asking) {
        doneAsking = setTimeout(askedNoMore, 400);
        return;
      }
      $('typing').placeholder = 'Type the answer here';
      if (document.activeElement !== $('typing')) {
        clearTyping();
        focusedToAsk = true;
        $('typing').focus();
      }
    }, 0);
  }
  function askedNoMore() {
    $('typing').placeholder = 'Tap here to type';
    clearTyping();
    if (focusedToAsk && document.activeElement === $('typing')) $('typing').blur();
    focusedToAsk = false;
  }
  function answered() {
    clearTyping();
    if (!asking) return;
    asking = false;
    $('keys').classList.remove('asking');
    clearTimeout(doneAsking);
    doneAsking = setTimeout(askedNoMore, 400);
  }
  $('typing').addEventListener('pointerdown', function() { focusedToAsk = false; });

  // ---- Work not saved ----

  // Runs since the last network file was written, or steps of the trace not downloaded. Without
  // the plots the page knows nothing of the runs: any input to the program may have changed it.
  function unsaved() {
    if (!$('ended').hidden || !window.Module || !Module.webState) return false;
    if (!panel) return Module.webState.inputAt > 0;
    return window.avalanchePlots.runs() > runsSaved || window.avalanchePlots.traceUnsaved();
  }
  function unsavedText() {
    var what = [];
    if (panel && window.avalanchePlots.runs() > runsSaved) what.push('the network has runs that are not saved');
    if (panel && window.avalanchePlots.traceUnsaved()) what.push('the trace has steps not downloaded');
    return what.length ? what.join(' and ') : 'the work may not be saved';
  }
  window.addEventListener('beforeunload', function(e) {
    if (!unsaved()) return;
    e.preventDefault();
    e.returnValue = '';
  });
  // Ctrl-C and Ctrl-Z end the program at once: asked first when work is unsaved.
  function mayEnd() {
    if (!unsaved()) return true;
    return window.confirm('End the program? ' + unsavedText().replace(/^./, function(c) { return c.toUpperCase(); }) + '.');
  }

  // ---- The first visit ----

  var INTRO_HIDDEN = 'avalanche-intro-hidden';
  try {
    if (localStorage.getItem(INTRO_HIDDEN)) $('intro').hidden = true;
  } catch (e) {
  }
  $('intro-hide').addEventListener('click', function() {
    $('intro').hidden = true;
    try {
      localStorage.setItem(INTRO_HIDDEN, '1');
    } catch (e) {
    }
    $('side').focus();
  });

  // ---- Offline ----

  // The page, the program and the plotting library are kept for a visit without the network: the
  // service worker (sw.js) answers from what it kept when the network does not.
  var offline = Promise.resolve(false);
  if ('serviceWorker' in navigator && window.isSecureContext) {
    offline = navigator.serviceWorker.register('sw.js').then(function() {
      return navigator.serviceWorker.ready;
    }).then(function(reg) {
      // (Ready once it has an active worker, which may still be activating: its change is heard.)
      return new Promise(function(resolve) {
        var worker = reg.active;
        var look = function() {
          if (worker.state === 'activated') resolve(true);
        };
        worker.addEventListener('statechange', look);
        look();
      });
    }).catch(function() { return false; });
  }

  $('upload').addEventListener('change', function(e) { upload(Array.prototype.slice.call(e.target.files)); });
  $('restart').addEventListener('click', function() { location.reload(); });
  // Leaving the page starts a save of its own even while one is under way, which may have begun
  // before the latest writes.
  window.addEventListener('pagehide', function() {
    if (!filesOpen) return;
    clearTimeout(syncTimer);
    syncTimer = 0;
    syncDue = Infinity;
    FS.syncfs(false, function() {});
  });

  window.Module = {
    canvas: $('screen'),
    fullscreenTarget: $('stage'),
    arguments: args,
    print: function(line) { console.log(line); },
    printErr: function(line) { console.warn(line); },
    preRun: [setUp],
    onExit: function() { ended('The program has ended.'); },
    onAbort: function() { ended('The program stopped because of an error.'); },
    // The program's wait after a save and after closing a report: the files are in storage when
    // it says they are written.
    keepFiles: function(done) { whenSaved(done); },
    onCaption: caption,
    // The picture takes all the canvas allows where the panel is under the screen.
    fillCanvas: function() { return narrow.matches && !params.get('scale'); },
    onWaits: waitsFor,
    onTouchScreen: touchFound,
    onReleaseKey: releaseKeys,
    mayEnd: mayEnd,
  };
  if (panel) window.Module.panel = panel;

  // For the browser tests: whether everything written is in storage yet, whether work would be
  // lost, and whether the page is kept for offline use (a promise).
  window.avalanchePage = {saved: function() { return !syncTimer && !syncing; }, unsaved: unsaved,
                          offline: function() { return offline; }};
})();
