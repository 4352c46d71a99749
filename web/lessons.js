// The panel's lessons: plain Markdown files beside the page (lessons/, listed in lessons/index.json),
// each a few steps of text with a check that the program's state reached what the step asks
// (lessons/README.md tells the format). A step's check is looked at whenever the program tells its
// state, explains a cell or takes the page's step, and only once the step is the lesson's current
// one: what it counts since then (steps, cycles, the recall error, the cells explained) counts from
// there.
'use strict';
(function() {
  var $ = function(id) { return document.getElementById(id); };

  // ---- The lesson's text ----

  // Inline Markdown: **bold**, *emphasis* and `code`, as elements (no markup of the file is taken
  // as HTML).
  function inline(parent, text) {
    var re = /(\*\*([^*]+)\*\*|\*([^*]+)\*|`([^`]+)`)/g, at = 0, m;
    while ((m = re.exec(text))) {
      if (m.index > at) parent.appendChild(document.createTextNode(text.slice(at, m.index)));
      var tag = m[2] !== undefined ? 'strong' : m[3] !== undefined ? 'em' : 'code';
      var e = document.createElement(tag);
      e.textContent = m[2] !== undefined ? m[2] : m[3] !== undefined ? m[3] : m[4];
      parent.appendChild(e);
      at = re.lastIndex;
    }
    if (at < text.length) parent.appendChild(document.createTextNode(text.slice(at)));
  }

  // Paragraphs and lists of lines into parent.
  function blocks(parent, lines) {
    var para = [], list = null;
    var flush = function() {
      if (para.length) {
        var p = document.createElement('p');
        inline(p, para.join(' '));
        parent.appendChild(p);
        para = [];
      }
    };
    lines.forEach(function(raw) {
      var l = raw.trim();
      var item = /^(-|\*|[0-9]+\.)\s+(.*)$/.exec(l);
      if (!l) {
        flush();
        list = null;
      } else if (item) {
        flush();
        var ordered = /^[0-9]/.test(item[1]);
        if (!list || list.ordered !== ordered) {
          list = document.createElement(ordered ? 'ol' : 'ul');
          list.ordered = ordered;
          parent.appendChild(list);
        }
        var li = document.createElement('li');
        inline(li, item[2]);
        list.appendChild(li);
      } else {
        list = null;
        para.push(l);
      }
    });
    flush();
  }

  // A lesson file: its title (the first "# " line), its opening text, and its steps ("## " lines),
  // each with its text and its conditions ("Check:" lines, conditions split at commas).
  function parse(text) {
    var lesson = {title: '', intro: [], steps: []}, into = lesson.intro;
    text.split(/\r?\n/).forEach(function(l) {
      var h = /^(#{1,3})\s+(.*)$/.exec(l), check = /^\s*check:\s*(.*)$/i.exec(l);
      if (h && h[1] === '#' && !lesson.title) {
        lesson.title = h[2].trim();
      } else if (h && h[1] === '##') {
        var step = {title: h[2].trim(), text: [], checks: []};
        lesson.steps.push(step);
        into = step.text;
      } else if (check && lesson.steps.length) {
        check[1].split(',').forEach(function(c) {
          if (c.trim()) lesson.steps[lesson.steps.length - 1].checks.push(condition(c.trim()));
        });
      } else {
        into.push(l);
      }
    });
    return lesson;
  }

  // ---- Conditions ----

  function condition(text) {
    var m = /^([a-z_ ]+?)\s*(<=|>=|!=|==|=|<|>)\s*(.+)$/i.exec(text);
    if (!m) return {text: text, bad: 'not NAME = VALUE'};
    var name = m[1].toLowerCase().replace(/[_\s]+/g, ' ').trim();
    if (!(name in FIELDS)) return {text: text, bad: 'no such name: ' + name};
    return {text: text, name: name, op: m[2] === '==' ? '=' : m[2], value: m[3].trim()};
  }

  function num(v) {
    if (typeof v === 'number') return v;
    if (v === 'inf') return Infinity;
    if (v === '-inf') return -Infinity;
    return Number(v);
  }
  function yes(v) { return v ? 'yes' : 'no'; }
  function units(pair) { return pair[0] * pair[1]; }

  // Each name a condition may use: its value now, from the program's state s, the step's start
  // `from` (the state then, and the explanations and page steps since).
  var FIELDS = {
    'network': function(s) { return yes(s.network); },
    'data': function(s) { return yes(s.data); },
    'data file': function(s) { return s.data_file; },
    'patterns': function(s) { return s.patterns; },
    'inputs': function(s) { return units(s.inputs); },
    'avalanche': function(s) { return units(s.avalanche); },
    'grid': function(s) { return s.grid[0] + 'x' + s.grid[1]; },
    'training': function(s) { return s.training ? 'on' : 'off'; },
    'noise': function(s) { return s.noise ? 'on' : 'off'; },
    'noise level': function(s) { return num(s.noise_level); },
    'mode': function(s) { return s.mode; },
    'clock': function(s) { return s.clock; },
    'cycles': function(s) { return s.cycles; },
    'winner': function(s) { return s.winner; },
    'winners': function(s) { return new Set(s.win_list.filter(function(u) { return u >= 0; })).size; },
    'recall error': function(s) { return s.recall_error === null ? NaN : num(s.recall_error); },
    'runaway': function(s) { return yes(s.runaway); },
    'steps': function(s, from) { return s.clock - from.state.clock; },
    'page steps': function(s, from) { return window.avalancheExplain.pageSteps() - from.pageSteps; },
    'cycles run': function(s, from) { return s.cycles - from.state.cycles; },
    'recall error fell': function(s, from) {
      return yes(s.recall_error !== null && from.state.recall_error !== null &&
                 num(s.recall_error) < num(from.state.recall_error));
    },
    'explained': function(s, from) { return from.explained ? from.explained.layer : 'none'; },
    'explained won': function(s, from) { return yes(from.explained && from.explained.won === true); },
    'explained pattern': function(s, from) { return from.explained ? from.explained.pattern : NaN; },
    'explained how': function(s, from) { return from.explained ? from.explained.how || from.explained.end : 'none'; },
    'explained senders': function(s, from) {
      var e = from.explained;
      return !e ? NaN : e.layer === 'grid' ? e.recall.length : e.layer === 'avalanche' ? e.lateral.length : 0;
    },
  };
  ['aval activity', 'aval threshold', 'aval forgetting', 'aval learning', 'out activity', 'out threshold',
   'out forgetting', 'out learning'].forEach(function(name) {
    FIELDS[name] = function(s) { return num(s.params[name.replace(' ', '_')]); };
  });

  function holds(c, s, from) {
    if (c.bad || !s) return false;
    var have = FIELDS[c.name](s, from);
    var want = c.value;
    if (typeof have === 'number') {
      var v = num(want);
      if (isNaN(v) || isNaN(have)) return false;
      // Parameters are float32: 0.1 typed here is the 0.1 the menu took.
      var a = Math.fround(have), b = Math.fround(v);
      switch (c.op) {
        case '=': return a === b;
        case '!=': return a !== b;
        case '<': return a < b;
        case '<=': return a <= b;
        case '>': return a > b;
        default: return a >= b;
      }
    }
    var words = {on: 'on', off: 'off', yes: 'yes', no: 'no', true: 'yes', false: 'no'};
    var norm = function(t) {
      t = String(t).toLowerCase().replace(/\s+/g, '');
      return words[t] || t;
    };
    if (c.op === '=') return norm(have) === norm(want);
    if (c.op === '!=') return norm(have) !== norm(want);
    return false;
  }

  // ---- The lesson in the panel ----

  var lesson = null, current = 0, from = null, elements = [];

  function startStep(i) {
    current = i;
    var ex = window.avalancheExplain;
    from = {state: ex.state(), pageSteps: ex.pageSteps(), explained: null};
    show();
    look();
  }

  function show() {
    var box = $('lesson');
    box.textContent = '';
    elements = [];
    if (!lesson) return;
    var h = document.createElement('h3');
    h.textContent = lesson.title;
    box.appendChild(h);
    blocks(box, lesson.intro);
    lesson.steps.forEach(function(step, i) {
      var div = document.createElement('div');
      div.className = 'lesson-step ' + (i < current ? 'done' : i === current ? 'current' : 'later');
      var t = document.createElement('h3');
      t.textContent = (i + 1) + '. ' + step.title;
      div.appendChild(t);
      if (i === current) {
        blocks(div, step.text);
        var ul = document.createElement('ul');
        ul.className = 'lesson-check';
        step.checks.forEach(function(c) {
          var li = document.createElement('li');
          li.textContent = c.bad ? c.text + ' (' + c.bad + ')' : c.text;
          ul.appendChild(li);
        });
        if (!step.checks.length) {
          var done = document.createElement('button');
          done.type = 'button';
          done.textContent = 'Done';
          done.addEventListener('click', function() { startStep(current + 1); });
          div.appendChild(done);
        }
        div.appendChild(ul);
      }
      box.appendChild(div);
      elements.push(div);
    });
    if (current >= lesson.steps.length) {
      var end = document.createElement('p');
      end.className = 'lesson-end';
      end.textContent = 'Lesson done.';
      box.appendChild(end);
    }
  }

  // The current step's check, looked at: ticked when every condition holds.
  function look() {
    if (!lesson || current >= lesson.steps.length) return;
    var step = lesson.steps[current], s = window.avalancheExplain.state();
    if (!s || !from.state) {
      if (s && !from.state) from.state = s;
      return;
    }
    var met = step.checks.map(function(c) { return holds(c, s, from); });
    var items = elements[current].querySelectorAll('.lesson-check li');
    met.forEach(function(m, i) { items[i].classList.toggle('met', m); });
    if (step.checks.length && met.every(Boolean)) startStep(current + 1);
  }

  function begin(file) {
    fetch('lessons/' + encodeURIComponent(file)).then(function(r) {
      if (!r.ok) throw new Error(r.status);
      return r.text();
    }).then(function(text) {
      lesson = parse(text);
      lesson.file = file;
      startStep(0);
    }).catch(function() {
      $('lesson').textContent = 'The lesson ' + file + ' could not be read.';
    });
  }

  function start() {
    if (!window.Module || !Module.panel || !window.avalancheExplain) {
      $('lessons').hidden = true;
      return;
    }
    var ex = window.avalancheExplain;
    ex.on('state', look);
    ex.on('explained', function(e) {
      if (from && !e.none) from.explained = e;
      look();
    });
    fetch('lessons/index.json').then(function(r) { return r.json(); }).then(function(index) {
      var choice = $('lesson-choice');
      (index.lessons || []).forEach(function(l) {
        if (!/^[A-Za-z0-9][A-Za-z0-9._-]*\.md$/.test(l.file)) return;
        var o = document.createElement('option');
        o.value = l.file;
        o.textContent = l.title || l.file;
        choice.appendChild(o);
      });
      if (!choice.options.length) $('lessons').hidden = true;
    }).catch(function() { $('lessons').hidden = true; });
    $('lesson-start').addEventListener('click', function() { begin($('lesson-choice').value); });
  }
  start();

  window.avalancheLessons = {
    // For the tests: the lesson going on, its current step (from 0) and the text of its checks.
    state: function() {
      return {file: lesson && lesson.file, title: lesson && lesson.title, step: current,
              steps: lesson ? lesson.steps.length : 0};
    },
    parse: parse,
    begin: begin,
  };
})();
