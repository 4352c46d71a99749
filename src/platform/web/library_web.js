// The browser side of the page backend: the canvas, keyboard, mouse and touch events queued for the
// program, the waits that yield to the browser (Asyncify), and the speaker through Web Audio.

var LibraryWeb = {
  $Web__deps: ['$Asyncify'],
  $Web: {
    canvas: null,
    ctx: null,
    open: false,
    listening: false,
    queue: [],
    waker: null,
    wakeQueued: false,
    channel: null,
    channelWake: null,
    lastRect: null,
    size: null,  // the canvas's size in device pixels, null when it must be read again
    observed: true,  // whether a change of the canvas's size is seen (ResizeObserver)
    down: 0,  // mouse buttons pressed on the canvas and not yet released
    waits: 0,  // what the program's last wait was for (kWaits* of web_backend.cpp)
    touch: null,  // the finger on the screen: {id, key, letGo}: key when its tap is a key, letGo when
                  // it moves a button an earlier finger kept held
    pressWaited: true,  // the program has waited since the last press of a finger
    heldRelease: null,  // a finger's release held until the program has taken its press
    held: false,        // {x, y}: the button a lifted finger keeps held
    audio: null,
    osc: null,
    gain: null,
    suspendTimer: 0,
    // What the page and its tests can see of the backend.
    state: {
      waiting: false,  // in an idle wait with nothing queued
      queued: function() {
        return Web.queue.length;
      },
      mode: null,  // the screen's size
      rect: null,  // where the last present put the picture on the canvas
      presents: 0,
      firstPresentAt: 0,  // on the page's clock
      inputAt: 0,         // when the last key or button was pressed
      waitingSince: 0,    // when the idle wait going on (or the last one) began
      firstWaitAt: 0,
      sleptAt: 0,     // when the last of the program's pauses ended
      timedWakes: 0,  // idle waits ended by their time rather than by input
      yields: 0,      // turns a run gave the browser without waiting
      tones: [],      // [time, hz], the last ones
      fullscreenRequests: 0,
      notes: {},  // what the program chose for itself, by name (WindowNote)
      waits: 0,   // what the program waits for: 1 a key only, 2 typed text, 4 a held button's release
      typed: '',  // the last characters typed to the program
    },

    // USB HID usages of the keys by their physical code (KeyboardEvent.code).
    usages: (function() {
      var u = {
        Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
        BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55,
        Slash: 56, CapsLock: 57, F11: 68, F12: 69, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73,
        Home: 74, PageUp: 75, Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80,
        ArrowDown: 81, ArrowUp: 82, NumLock: 83, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86,
        NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100,
        ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227, ControlRight: 228, ShiftRight: 229,
        AltRight: 230, MetaRight: 231
      };
      for (var i = 0; i < 26; ++i) u['Key' + String.fromCharCode(65 + i)] = 4 + i;
      for (var d = 1; d <= 9; ++d) {
        u['Digit' + d] = 29 + d;
        u['Numpad' + d] = 88 + d;
      }
      u.Digit0 = 39;
      for (var f = 1; f <= 10; ++f) u['F' + f] = 57 + f;
      return u;
    })(),

    push: function(ev) {
      if (!Web.open) return;
      var q = Web.queue;
      var last = q.length ? q[q.length - 1] : null;
      // A burst of moves, or of size changes, needs only its last one.
      if (last && last.kind === ev.kind && (ev.kind === 4 || ev.kind === 8)) q[q.length - 1] = ev;
      else if (q.length < 4096) q.push(ev);
      if (ev.kind === 3) Web.state.typed = (Web.state.typed + String.fromCodePoint(ev.text)).slice(-64);
      Web.count();
      // The program resumes once this event's handler has queued all it has to say.
      if (Web.waker && !Web.wakeQueued) {
        Web.wakeQueued = true;
        Promise.resolve().then(function() {
          Web.wakeQueued = false;
          if (Web.waker) Web.waker();
        });
      }
    },

    // The key's unshifted character, lower-case ASCII: the layout's letter, else the physical
    // key's (so Ctrl and Alt with letters work on layouts without Latin letters), else 0.
    keyChar: function(e) {
      var k = e.key || '';
      if (k.length === 1) {
        var c = k.toLowerCase().charCodeAt(0);
        if (c >= 97 && c <= 122) return c;
      }
      var m = /^Key([A-Z])$/.exec(e.code);
      if (m) return m[1].toLowerCase().charCodeAt(0);
      if (k.length === 1 && k.charCodeAt(0) >= 32 && k.charCodeAt(0) < 127) return k.charCodeAt(0);
      return 0;
    },

    // The program reads the queue's length from its own memory.
    countAt: 0,
    count: function() {
      if (Web.countAt) HEAP32[Web.countAt >> 2] = Web.queue.length;
    },

    mods: function(e) {
      var m = 0;
      if (e.shiftKey) m |= 1;
      if (e.ctrlKey) m |= 2;
      if (e.altKey) m |= 4;
      if (e.getModifierState && e.getModifierState('CapsLock')) m |= 0x10;
      if (e.getModifierState && e.getModifierState('NumLock')) m |= 0x20;
      return m;
    },

    // Keys go to the program while the screen has the keyboard, or nothing on the page has it;
    // keys typed into the page's own controls, or where the page put the keyboard, are the page's.
    forProgram: function(e) {
      var t = e.target;
      return !t || t === Web.canvas || t === document.body || t === document.documentElement || t === window;
    },

    // The browser's own keys that the simulated PC has no use for: zoom, find, the address bar,
    // reload, print, full screen, back and forward, and whatever goes with the system key.
    browserKey: function(e) {
      var c = e.code || '', k = e.key || '';
      if (e.metaKey) return true;
      if (c === 'F5' || c === 'F11' || k === 'F5' || k === 'F11' || k === 'BrowserBack' || k === 'BrowserForward') return true;
      if (e.altKey && !e.ctrlKey && (c === 'ArrowLeft' || c === 'ArrowRight')) return true;
      if (!e.ctrlKey || e.altKey) return false;
      if (/^(Equal|Minus|Digit0|NumpadAdd|NumpadSubtract|Numpad0)$/.test(c) || /^[-+=0_]$/.test(k)) return true;
      var letter = Web.keyChar(e);
      return letter === 102 || letter === 108 || letter === 114 || letter === 112;  // f, l, r, p
    },

    onKey: function(e, down) {
      if (!Web.open || !Web.forProgram(e)) return;
      if (Web.browserKey(e)) return;
      e.preventDefault();
      // Alt with the full stop, a key the PC makes nothing of, is the page's one step.
      if (e.altKey && !e.ctrlKey && (e.code === 'Period' || e.key === '.')) {
        if (down && !e.repeat && Module['onStepKey']) Module['onStepKey']();
        return;
      }
      // F6, the browser's key for moving between the parts of a window, hands the keyboard to the
      // page's panel (the PC's F6 is not used by the simulator).
      if (e.code === 'F6' && !e.ctrlKey && !e.altKey) {
        if (down && Module['onReleaseKey']) Module['onReleaseKey'](e.shiftKey);
        return;
      }
      // Ctrl-C and Ctrl-Z end the program at once: first the page asks whether that may be.
      var letter = Web.keyChar(e);
      if (down && e.ctrlKey && !e.altKey && (letter === 99 || letter === 122) && Module['mayEnd'] && !Module['mayEnd']()) return;
      if (down) Web.resumeAudio();
      if (e.code === 'Enter' && e.altKey) {
        if (down && !e.repeat) Web.toggleFullscreen();
        return;
      }
      if (e.code === 'PrintScreen') {
        // Often only the release reaches the page.
        if (!down) Web.push({kind: 9});
        return;
      }
      if (down) Web.state.inputAt = performance.now();
      Web.push({kind: down ? 1 : 2, usage: Web.usages[e.code] || 0, key: Web.keyChar(e), mods: Web.mods(e),
                repeat: e.repeat ? 1 : 0});
      // The typed character: a key whose name is one character, unless Ctrl, Alt or the system key
      // makes it a command (AltGr, which some systems report as Ctrl+Alt, still types).
      var k = e.key || '';
      var cp = k.codePointAt(0);
      var single = k.length === 1 || (k.length === 2 && cp > 0xFFFF);
      var altGr = e.getModifierState && e.getModifierState('AltGraph');
      if (down && single && !e.metaKey && (altGr || !(e.ctrlKey || e.altKey))) Web.push({kind: 3, text: cp});
    },

    at: function(e) {
      var c = Web.canvas;
      var r = c.getBoundingClientRect();
      return {x: Math.floor((e.clientX - r.left) * c.width / Math.max(r.width, 1)),
              y: Math.floor((e.clientY - r.top) * c.height / Math.max(r.height, 1))};
    },

    button: function(b) {
      return b === 2 ? 1 : b === 1 ? 2 : 0;
    },

    onMouse: function(e, kind) {
      if (!Web.open) return;
      if (kind === 4 && !Web.down && e.target !== Web.canvas) return;
      if (kind === 6 && !(Web.down & (1 << e.button))) return;
      if (kind === 5) {
        if (e.target !== Web.canvas) return;
        Web.canvas.focus();
        Web.resumeAudio();
        Web.down |= 1 << e.button;
        Web.state.inputAt = performance.now();
      }
      if (kind === 6) Web.down &= ~(1 << e.button);
      if (kind !== 4) e.preventDefault();
      var p = Web.at(e);
      Web.push({kind: kind, button: Web.button(e.button), x: p.x, y: p.y});
    },

    // A finger on the screen is the left button held where it is, a drag with it a drag; a tap
    // where the program takes a key only (the title screen) is Enter. The release waits until the
    // program has taken the press (a quick tap ends before it has looked); and where the program
    // follows the pointer while the button is held (a pull-down of the menu bar, open only so), the
    // button stays held when the finger lifts: the next touch moves it and lets it go where it ends.
    onTouch: function(e, kind) {
      if (!Web.open) return;
      e.preventDefault();  // no scroll or zoom, and no mouse events made of the touch
      var touches = e.changedTouches, t = null;
      for (var i = 0; i < touches.length; ++i) {
        if (kind === 0 ? !Web.touch : Web.touch && touches[i].identifier === Web.touch.id) t = touches[i];
      }
      if (!t) return;
      var p = Web.at(t);
      if (kind === 0) {
        Web.resumeAudio();
        Web.state.inputAt = performance.now();
        if (Module['onTouchScreen']) Module['onTouchScreen']();
        var key = !Web.held && Web.state.waiting && !Web.queue.length && (Web.waits & 1) !== 0;
        Web.touch = {id: t.identifier, key: key, letGo: Web.held};
        if (key) {
          Web.push({kind: 1, usage: 40, key: 0, mods: 0, repeat: 0});
          return;
        }
        Web.releaseNow();
        Web.push({kind: 4, button: 0, x: p.x, y: p.y});
        if (!Web.held) Web.push({kind: 5, button: 0, x: p.x, y: p.y});
        Web.held = false;
        Web.pressWaited = false;
        return;
      }
      if (kind === 1) {
        if (!Web.touch.key) Web.push({kind: 4, button: 0, x: p.x, y: p.y});
        return;
      }
      var was = Web.touch;
      Web.touch = null;
      if (was.key) {
        Web.push({kind: 2, usage: 40, key: 0, mods: 0, repeat: 0});
        return;
      }
      Web.heldRelease = {kind: 6, button: 0, x: p.x, y: p.y, mayStay: !was.letGo};
      if (Web.pressWaited) Web.letGo(Web.waits);
    },

    // The finger's release, once the program has taken its press: kept held instead where the
    // program's wait follows the held button; and a button kept held is let go as soon as the
    // program no longer follows it (a key closed the pull-down).
    letGo: function(waits) {
      var r = Web.heldRelease;
      if (r) {
        Web.heldRelease = null;
        if (r.mayStay && (waits & 4)) {
          Web.held = {x: r.x, y: r.y};
          return;
        }
        Web.push(r);
      } else if (Web.held && !(waits & 4)) {
        Web.push({kind: 6, button: 0, x: Web.held.x, y: Web.held.y});
        Web.held = false;
      }
    },

    // A release still held goes at once (a new touch comes).
    releaseNow: function() {
      var r = Web.heldRelease;
      Web.heldRelease = null;
      if (r) Web.push(r);
    },

    // A key that types nothing as the page's own controls give it (the row of keys a phone lacks,
    // Enter and Esc from the typing field), by its physical code.
    pressKey: function(code) {
      if (!Web.open) return;
      var usage = Web.usages[code] || 0;
      Web.state.inputAt = performance.now();
      Web.push({kind: 1, usage: usage, key: 0, mods: 0, repeat: 0});
      Web.push({kind: 2, usage: usage, key: 0, mods: 0, repeat: 0});
    },

    // The keys of a US layout by the characters they type: [code, shifted, the key's own character]
    // (made when first used: the library's values are written out as text, which this one's keys
    // would not survive).
    typing: null,
    typingKeys: function() {
      if (Web.typing) return Web.typing;
      var t = {' ': ['Space', 0, ' ']};
      for (var i = 0; i < 26; ++i) {
        var c = String.fromCharCode(97 + i);
        t[c] = ['Key' + c.toUpperCase(), 0, c];
        t[c.toUpperCase()] = ['Key' + c.toUpperCase(), 1, c];
      }
      var plain = '1234567890-=[]\\;\',./`', shifted = '!@#$%^&*()_+{}|:"<>?~';
      var codes = ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7', 'Digit8', 'Digit9', 'Digit0',
                   'Minus', 'Equal', 'BracketLeft', 'BracketRight', 'Backslash', 'Semicolon', 'Quote', 'Comma',
                   'Period', 'Slash', 'Backquote'];
      for (var j = 0; j < codes.length; ++j) {
        t[plain[j]] = [codes[j], 0, plain[j]];
        t[shifted[j]] = [codes[j], 1, plain[j]];
      }
      Web.typing = t;
      return t;
    },

    // Text typed into the page's own field: each character as its key types it on a US layout, or
    // as typed text alone where no such key types it.
    typeText: function(text) {
      if (!Web.open) return;
      Web.state.inputAt = performance.now();
      for (var ch of text) {
        var cp = ch.codePointAt(0), k = Web.typingKeys()[ch];
        if (!k) {
          Web.push({kind: 3, text: cp});
          continue;
        }
        var usage = Web.usages[k[0]], key = k[2].charCodeAt(0);
        Web.push({kind: 1, usage: usage, key: key, mods: k[1], repeat: 0});
        Web.push({kind: 3, text: cp});
        Web.push({kind: 2, usage: usage, key: key, mods: k[1], repeat: 0});
      }
    },

    listen: function() {
      if (Web.listening) return;
      Web.listening = true;
      var c = Web.canvas;
      window.addEventListener('keydown', function(e) { Web.onKey(e, true); });
      window.addEventListener('keyup', function(e) { Web.onKey(e, false); });
      c.addEventListener('mousedown', function(e) { Web.onMouse(e, 5); });
      window.addEventListener('mousemove', function(e) { Web.onMouse(e, 4); });
      window.addEventListener('mouseup', function(e) { Web.onMouse(e, 6); });
      c.addEventListener('contextmenu', function(e) { e.preventDefault(); });
      var touch = function(kind) {
        return function(e) { Web.onTouch(e, kind); };
      };
      c.addEventListener('touchstart', touch(0), {passive: false});
      c.addEventListener('touchmove', touch(1), {passive: false});
      c.addEventListener('touchend', touch(2), {passive: false});
      c.addEventListener('touchcancel', touch(2), {passive: false});
      // No key or button stays held when the page loses the keyboard.
      var lost = function() {
        Web.down = 0;
        Web.push({kind: 7});
      };
      window.addEventListener('blur', lost);
      document.addEventListener('focusin', function(e) { if (!Web.forProgram(e)) lost(); });
      // The canvas's size is read again only when it may have changed: reading it while the page's
      // layout is out of date (the panel's plots drawn, a note changed) makes the browser lay the
      // page out there and then, in the run's time.
      window.addEventListener('resize', function() { Web.size = null; });
      if (typeof ResizeObserver != 'undefined') {
        new ResizeObserver(function() {
          Web.size = null;
          Web.push({kind: 8});
        }).observe(c);
      } else {
        Web.observed = false;
        window.addEventListener('resize', function() { Web.push({kind: 8}); });
      }
      Web.channel = new MessageChannel();
      Web.channel.port1.onmessage = function() {
        var wake = Web.channelWake;
        Web.channelWake = null;
        if (wake) wake();
      };
    },

    targetSize: function() {
      // (The pixel ratio is read each time: it changes without a resize when the window moves to
      // another screen, and reading it lays nothing out.)
      var dpr = window.devicePixelRatio || 1;
      if (Web.size && Web.observed && Web.size.dpr === dpr) return Web.size;
      var c = Web.canvas;
      Web.size = {w: Math.max(1, Math.round((c.clientWidth || c.width) * dpr)),
                  h: Math.max(1, Math.round((c.clientHeight || c.height) * dpr)), dpr: dpr};
      return Web.size;
    },

    toggleFullscreen: function() {
      Web.state.fullscreenRequests++;
      var target = Module['fullscreenTarget'] || Web.canvas.parentElement || Web.canvas;
      try {
        if (document.fullscreenElement) document.exitFullscreen();
        else if (target.requestFullscreen) target.requestFullscreen().catch(function() {});
      } catch (err) {
      }
    },

    resumeAudio: function() {
      if (Web.audio && Web.audio.state === 'suspended' && Web.osc) Web.audio.resume().catch(function() {});
    },

    tone: function(hz) {
      var tones = Web.state.tones;
      tones.push([Math.round(performance.now()), hz]);
      if (tones.length > 64) tones.shift();
      try {
        if (hz > 0) {
          if (!Web.audio) Web.audio = new (window.AudioContext || window.webkitAudioContext)();
          var a = Web.audio;
          clearTimeout(Web.suspendTimer);
          if (a.state === 'suspended') a.resume().catch(function() {});
          if (!Web.osc) {
            Web.gain = a.createGain();
            Web.gain.gain.value = 0.08;
            Web.gain.connect(a.destination);
            Web.osc = a.createOscillator();
            Web.osc.type = 'square';
            Web.osc.connect(Web.gain);
            Web.osc.start();
          }
          Web.osc.frequency.setValueAtTime(hz, a.currentTime);
        } else if (Web.osc) {
          Web.osc.stop();
          Web.osc.disconnect();
          Web.gain.disconnect();
          Web.osc = Web.gain = null;
          // A silent audio device still costs CPU: let it rest when no tone follows soon.
          Web.suspendTimer = setTimeout(function() { if (!Web.osc) Web.audio.suspend().catch(function() {}); }, 2000);
        }
      } catch (err) {
        // A page without sound stays silent.
      }
    },
  },

  web_open__deps: ['$Web'],
  // The program's end after it has waited at least once: main then returns inside a resumed
  // call, which the runtime does not treat as the end, so the end is made here.
  web_open__postset: 'addOnPostRun(function() {' +
      '  if (!Asyncify.currData) return;' +
      '  Asyncify.whenDone().then(function(status) { exit(status); })' +
      '    .catch(function(e) { if (!(e instanceof ExitStatus)) throw e; });' +
      '});',
  web_open: function(width, height, countAt) {
    var c = Module['canvas'] || document.getElementById('screen');
    if (!c || !c.getContext) return 0;
    Web.canvas = c;
    Web.ctx = c.getContext('2d', {alpha: false});
    if (!Web.ctx) return 0;
    Web.open = true;
    Web.queue = [];
    Web.countAt = countAt;
    Web.count();
    Web.lastRect = null;
    Web.listen();
    if (!c.hasAttribute('tabindex')) c.setAttribute('tabindex', '0');
    c.focus();
    Web.state.mode = {w: width, h: height};
    Module['webState'] = Web.state;
    // What the page's own controls give the program: keys by their code, and typed text.
    Module['pressKey'] = Web.pressKey;
    Module['typeText'] = Web.typeText;
    // The page's panel asks for the session's trace: the program answers at its next poll.
    Module['askForTrace'] = function() {
      if (!Web.open) return false;
      Web.push({kind: 10});
      return true;
    };
    // It asks for one step (answered by Module.explain.stepped), and for the explanation of the cell
    // under a pointer's event on the screen or of a layer's cell (answered by Module.explain.explained).
    Module['askStep'] = function() {
      if (!Web.open) return false;
      Web.push({kind: 11});
      return true;
    };
    Module['explainAtEvent'] = function(e) {
      if (!Web.open) return false;
      var p = Web.at(e);
      Web.push({kind: 12, x: p.x, y: p.y});
      return true;
    };
    Module['explainCell'] = function(layer, index) {
      if (!Web.open) return false;
      Web.push({kind: 12, usage: layer + 1, key: index});
      return true;
    };
    return 1;
  },

  web_close__deps: ['$Web'],
  web_close: function() {
    Web.open = false;
    Web.queue = [];
    Web.count();
    Web.down = 0;
    Web.touch = Web.heldRelease = null;
    Web.held = false;
    if (Web.waits && Module['onWaits']) Module['onWaits'](0);
    Web.waits = Web.state.waits = 0;
    Web.tone(0);
  },

  web_target_size__deps: ['$Web'],
  web_target_size: function(wp, hp, fp) {
    var s = Web.targetSize();
    HEAP32[wp >> 2] = s.w;
    HEAP32[hp >> 2] = s.h;
    HEAP32[fp >> 2] = Module['fillCanvas'] && Module['fillCanvas']() ? 1 : 0;
  },

  web_present__deps: ['$Web'],
  web_present: function(ptr, x, y, w, h, top, rows) {
    var c = Web.canvas, ctx = Web.ctx;
    var s = Web.targetSize();
    if (c.width !== s.w || c.height !== s.h) {
      c.width = s.w;
      c.height = s.h;
      Web.lastRect = null;
    }
    var r = Web.lastRect;
    if (!r || r.x !== x || r.y !== y || r.w !== w || r.h !== h) {
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, c.width, c.height);
      Web.lastRect = {x: x, y: y, w: w, h: h};
      top = 0;
      rows = h;
    }
    var image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4), w, h);
    ctx.putImageData(image, x, y, 0, top, w, rows);
    var st = Web.state;
    st.rect = Web.lastRect;
    if (!st.presents++) st.firstPresentAt = performance.now();
  },

  web_poll__deps: ['$Web'],
  web_poll: function(ptr) {
    var e = Web.queue.shift();
    Web.count();
    if (!e) return 0;
    var p = ptr >> 2;
    HEAP32[p] = e.kind;
    HEAP32[p + 1] = e.usage || 0;
    HEAP32[p + 2] = e.key || 0;
    HEAP32[p + 3] = e.text || 0;
    HEAP32[p + 4] = e.mods || 0;
    HEAP32[p + 5] = e.repeat || 0;
    HEAP32[p + 6] = e.button || 0;
    HEAP32[p + 7] = e.x || 0;
    HEAP32[p + 8] = e.y || 0;
    return 1;
  },

  // Gives the browser its turn until an event comes or ms milliseconds pass (ms < 0: until an
  // event comes); waits says what the program waits for, which the page is told.
  web_wait__deps: ['$Web', '$Asyncify'],
  web_wait: function(ms, waits) {
    return Asyncify.handleSleep(function(wakeUp) {
      // (Told at every wait: the page may have taken a question for answered since the last.)
      Web.waits = Web.state.waits = waits;
      if (Module['onWaits']) Module['onWaits'](waits);
      if (!Web.queue.length) {
        Web.pressWaited = true;
        Web.letGo(waits);
      }
      if (Web.queue.length) {
        wakeUp();
        return;
      }
      var done = false, timer = 0;
      var finish = function() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        Web.waker = null;
        Web.state.waiting = false;
        wakeUp();
      };
      var st = Web.state;
      st.waiting = true;
      st.waitingSince = performance.now();
      if (!st.firstWaitAt) st.firstWaitAt = st.waitingSince;
      Web.waker = finish;
      if (ms >= 0) {
        timer = setTimeout(function() {
          st.timedWakes++;
          finish();
        }, ms);
      }
    });
  },

  // The program's pauses: the browser has its turns meanwhile.
  web_sleep__deps: ['$Web', '$Asyncify'],
  web_sleep: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      setTimeout(function() {
        Web.state.sleptAt = performance.now();
        wakeUp();
      }, ms);
    });
  },

  // Gives the browser one turn (events, painting) and comes straight back.
  web_yield__deps: ['$Web', '$Asyncify'],
  web_yield: function() {
    Web.state.yields++;
    return Asyncify.handleSleep(function(wakeUp) {
      if (!Web.channel) {
        wakeUp();
        return;
      }
      Web.channelWake = wakeUp;
      Web.channel.port2.postMessage(0);
    });
  },

  // Gives the browser its turns until the page has put every file written so far into its storage
  // (the page's keepFiles); 0 when it has, -1 when the storage refused them.
  web_keep_files__deps: ['$Asyncify'],
  web_keep_files: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      var keep = Module['keepFiles'];
      if (!keep) return wakeUp(0);
      keep(function(err) { wakeUp(err ? -1 : 0); });
    });
  },

  web_tone__deps: ['$Web'],
  web_tone: function(hz) {
    Web.tone(hz);
  },

  // The panel's news of the runs (see panel.h), for the page's Module.panel when it has one.
  web_panel_listening: function() {
    var p = Module['panel'];
    return p && p.listening() ? 1 : 0;
  },
  // A run's news is read where the program writes it, when the page draws: take() gives the steps
  // written since the last take (null for none) and leaves the buffer empty; takeWeights() the grid
  // weights when new ones wait ({weights, cells, units}; null for none).
  web_panel_run: function(units, columns, rows, ptr, countPtr, weightsPtr) {
    var p = Module['panel'];
    if (!p) return;
    p.take = function() {
      var n = HEAP32[countPtr >> 2];
      if (!n) return null;
      var s = HEAPF64.slice(ptr >> 3, (ptr >> 3) + 4 * n);
      HEAP32[countPtr >> 2] = 0;
      return s;
    };
    p.takeWeights = function() {
      var at = weightsPtr >> 2;
      if (!HEAP32[at]) return null;
      HEAP32[at] = 0;
      var cells = HEAP32[at + 1], units = HEAP32[at + 2], values = HEAP32[at + 3] >> 2;
      return {weights: HEAPF32.slice(values, values + cells * units), cells: cells, units: units};
    };
    p.run(units, columns, rows);
  },
  web_panel_run_ended: function() {
    if (Module['panel']) Module['panel'].runEnded();
  },
  web_panel_news_waiting: function() {
    if (Module['panel']) Module['panel'].newsWaiting();
  },
  web_panel_steps: function(ptr, count) {
    if (Module['panel']) Module['panel'].steps(HEAPF64.slice(ptr >> 3, (ptr >> 3) + 4 * count));
  },
  web_panel_trace: function(ptr, length) {
    if (Module['panel']) Module['panel'].trace(HEAPU8.slice(ptr, ptr + length));
  },
  web_panel_trace_full: function(steps) {
    if (Module['panel']) Module['panel'].traceFull(steps);
  },

  // The answers to the page's questions, for its Module.explain when it has one.
  web_panel_stepped: function(taken) {
    if (Module['explain']) Module['explain'].stepped(taken !== 0);
  },
  web_panel_explained: function(ptr, length) {
    if (Module['explain']) Module['explain'].explained(UTF8ToString(ptr, length));
  },
  web_panel_state: function(ptr, length) {
    if (Module['explain']) Module['explain'].state(UTF8ToString(ptr, length));
  },

  // The program's caption: the page's title, and the page's panel when it listens.
  web_caption: function(text) {
    var caption = UTF8ToString(text);
    document.title = caption;
    if (Module.onCaption) Module.onCaption(caption);
  },

  web_note__deps: ['$Web'],
  web_note: function(name, value) {
    Web.state.notes[UTF8ToString(name)] = UTF8ToString(value);
    Module['webState'] = Web.state;
  },
};

mergeInto(LibraryManager.library, LibraryWeb);
