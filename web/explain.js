// The panel's explanation of the last step: the cell under the pointer (or a tap, or a layer's
// cell chosen by keyboard) shown as its rule with the step's own numbers, the one-step control
// (its button and Alt+.), and the network's state the program tells, for the lessons (lessons.js).
// Every number is the program's float32 as the trace writes it, shown as it comes.
'use strict';
(function() {
  var $ = function(id) { return document.getElementById(id); };
  var LAYERS = ['input', 'avalanche', 'grid', 'external', 'input_weights', 'lateral_weights', 'grid_weights'];
  var NAMES = {input: 'Input unit', avalanche: 'Avalanche unit', grid: 'Grid cell', external: 'External pattern cell',
               input_weights: 'Input weight', lateral_weights: 'Lateral weight', grid_weights: 'Grid weight'};
  var MINUS = '\u2212', TIMES = '\u00d7';

  var last = {state: null, explanation: null, asked: null, clock: null, pageSteps: 0, stepAsked: false};
  var listeners = {state: [], explained: [], stepped: []};
  function tell(what, value) { listeners[what].forEach(function(fn) { fn(value); }); }

  function note(text) { $('step-note').textContent = text; }

  // ---- The rule, written out ----

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  // A line of the rule: its name, then pieces of text and numbers (a number a string, as given).
  function line(box, name, pieces, cls) {
    var row = el('div', 'rule-line' + (cls ? ' ' + cls : ''));
    row.appendChild(el('span', 'rule-name', name));
    var body = el('span', 'rule-body');
    pieces.forEach(function(p) {
      if (p && p.weight) {
        // A weight of the sum: its own learning is a click away.
        var b = el('button', 'rule-weight', p.value);
        b.type = 'button';
        b.title = 'Explain this weight';
        b.addEventListener('click', function() { ask(p.layer, p.cell); });
        body.appendChild(b);
      } else if (p && p.number !== undefined) {
        body.appendChild(el('span', 'rule-number', p.number));
      } else {
        body.appendChild(document.createTextNode(p));
      }
    });
    row.appendChild(body);
    box.appendChild(row);
    return row;
  }
  function n(v) { return {number: v}; }
  function w(value, layer, cell) { return {weight: true, value: value, layer: layer, cell: cell}; }
  // A negative number in a difference or a product: in brackets, so that the sign reads right.
  function b(v) { return {number: /^-/.test(v) ? '(' + v + ')' : v}; }

  function header(e) {
    var where = e.column >= 0 ? ' ' + e.cell + ' (column ' + e.column + ', row ' + e.row + ')' : ' ' + e.cell;
    if (/weights$/.test(e.layer)) {
      var from = e.layer === 'input_weights' ? 'input unit ' : 'avalanche unit ';
      var to = e.layer === 'grid_weights' ? 'grid cell ' : 'avalanche unit ';
      where = ' from ' + from + e.from + ' to ' + to + e.to;
    }
    return NAMES[e.layer] + where;
  }

  // The terms of a sum, each weight the cell `to * units + sender` of its weights; a sender above
  // the threshold sends its activity less the threshold.
  function terms(box, list, layer, to, units, threshold) {
    list.forEach(function(t) {
      var cell = to * units + t.unit;
      var signal = layer === 'input_weights' ? [n(t.signal)] : ['(', n(t.activity), ' ' + MINUS + ' ', n(threshold), ' = ',
                                                                n(t.signal), ')'];
      line(box, 'unit ' + t.unit, signal.concat([' ' + TIMES + ' ', w(t.weight, layer, cell), ' = ', n(t.term),
                                                   ', sum ', n(t.sum)]), 'rule-term');
    });
  }

  function render(e) {
    var box = $('explanation');
    box.textContent = '';
    var head = el('p', 'rule-head');
    head.appendChild(el('strong', '', header(e)));
    head.appendChild(document.createTextNode(' at the step of clock time ' + e.clock + ' (pattern ' + e.pattern +
        ' of its sequence; training ' + (e.training ? 'on' : 'off') + ', noise ' + (e.noise ? 'on' : 'off') +
        ', run mode ' + e.mode + ')'));
    box.appendChild(head);
    var exact = 'the cell\u2019s new value, to the bit: each term computed again in float32 from what the step read, ' +
                'in the rule\u2019s order.';
    if (e.layer === 'input') {
      if (e.source === 'stimulus') {
        line(box, 'source', ['the step began its sequence: the stimulus, ', n(e.value),
                             e.mode === 'decay' ? ' (0 in the decay-only mode)' : '']);
      } else {
        line(box, 'decay', ['its value at the step before less its decay: ', n(e.previous), ' ' + MINUS + ' ',
                            n(e.previous), ' ' + TIMES + ' ', n(e.rate), ' = ', n(e.previous), ' ' + MINUS + ' ',
                            n(e.decay), ' = ', n(e.decayed)]);
      }
      line(box, 'value', [n(e.value), ': what the trace shows of it at this step; the avalanche layer reads it ' +
                          'at the next one'], 'rule-result');
      line(box, 'then', ['at the step\u2019s end it decays: ', n(e.value), ' ' + MINUS + ' ', n(e.value), ' ' + TIMES + ' ',
                         n(e.rate), ' = ', n(e.next), ' (its value now)']);
    } else if (e.layer === 'avalanche') {
      var i = e.cell;
      line(box, '1. decay', [n(e.before), ' ' + MINUS + ' ', n(e.previous), ' ' + TIMES + ' ', n(e.rate), ' = ',
                             b(e.before), ' ' + MINUS + ' ', b(e.decay), ' = ', n(e.decayed),
                             '  (activity ' + MINUS + ' its previous activity ' + TIMES + ' activation decay)']);
      if (e.sum === null) {
        line(box, '2. sums', ['none in the decay-only mode: it only decays']);
      } else {
        line(box, '2. input', ['each input unit\u2019s previous activity ' + TIMES + ' its weight, added in turn:']);
        terms(box, e.inputs, 'input_weights', i, (last.state && last.state.inputs[0] * last.state.inputs[1]) || 0);
        if (e.lateral.length) {
          line(box, '3. lateral', ['each other unit above the threshold ', n(e.threshold),
                                   ' at the step before sends (activity ' + MINUS + ' threshold) ' + TIMES + ' weight:']);
          terms(box, e.lateral, 'lateral_weights', i, units(), e.threshold);
        } else {
          line(box, '3. lateral', ['no other unit was above the threshold ', n(e.threshold), ' at the step before']);
        }
        line(box, '4. activity', [b(e.decayed), ' + ', b(e.sum), ' = ', n(e.activity)]);
      }
      var others = e.candidates.map(function(c) { return 'unit ' + c[0] + ' (' + c[1] + ')'; }).join(', ');
      var why;
      if (e.every_unit_won) why = 'every unit had won in this sequence: the last winner, unit ' + e.winner + ', wins again';
      else if (e.on_win_list) why = 'it had already won in this sequence; of the others, ' + others + ', unit ' + e.winner + ' won';
      else if (e.won) why = 'it won: the most active of the units not yet on the win list, ' + others +
                             ' (a tie goes to the lowest unit)';
      else why = 'unit ' + e.winner + ' won: the most active of the units not yet on the win list, ' + others;
      line(box, '5. winner', [why]);
      if (e.end === 'winner') {
        line(box, '6. end', ['the winner is set to 1']);
      } else if (e.end === 'cleared') {
        line(box, '6. end', ['in the decay-only mode every unit is set to 0']);
      } else {
        line(box, '6. end', ['it lost, and decays again: ', n(e.activity), ' ' + MINUS + ' ', n(e.previous), ' ' + TIMES +
                             ' ', n(e.rate), ' = ', b(e.activity), ' ' + MINUS + ' ', b(e.second_decay), ' = ',
                             n(e.lowered), e.clipped ? ', below 0: 0' : '']);
      }
      line(box, 'new value', [n(e.value), ': ' + exact], 'rule-result');
    } else if (e.layer === 'grid') {
      line(box, '1. decay', [n(e.before), ' ' + MINUS + ' ', n(e.before), ' ' + TIMES + ' ', n(e.rate), ' = ',
                             b(e.before), ' ' + MINUS + ' ', b(e.decay), ' = ', n(e.decayed)]);
      if (e.how === 'driven') {
        line(box, '2. drive', ['training: the external pattern\u2019s cell ', n(e.pattern_value), ' drives it: ', b(e.decayed),
                               ' + (', n(e.pattern_value), ' ' + MINUS + ' ', b(e.decayed), ') = ', b(e.decayed), ' + ',
                               b(e.drive)]);
      } else if (e.how === 'recalled') {
        if (e.recall.length) {
          line(box, '2. recall', ['each avalanche unit above the threshold ', n(e.threshold),
                                  ' at the step before sends (activity ' + MINUS + ' threshold) ' + TIMES +
                                  ' its outstar weight:']);
          terms(box, e.recall, 'grid_weights', e.cell, units(), e.threshold);
          line(box, '3. sum', [b(e.decayed), ' + ', b(e.sum), ' = ', n(e.value)]);
        } else {
          line(box, '2. recall', ['no avalanche unit was above the threshold ', n(e.threshold), ' at the step before' +
                                  (e.pattern === 1 ? ' (the sequence\u2019s first pattern is uncued)' : '') +
                                  ': nothing is recalled']);
        }
      } else {
        line(box, '2.', ['the decay-only mode: nothing more']);
      }
      line(box, 'new value', [n(e.value), ': ' + exact], 'rule-result');
    } else if (e.layer === 'external') {
      line(box, 'pattern', ['pattern ' + e.pattern + '\u2019s cell in the data: ', n(e.pattern_value)]);
      if (e.draw !== null) {
        line(box, 'noise', ['the generator\u2019s draw ' + e.draw + ': (' + e.draw + ' / 16383 ' + MINUS + ' 1) ' + TIMES +
                            ' ', n(e.level), ' = ', n(e.noise_value), ', in double precision and rounded once: the one ' +
                            'term not computed in float32']);
        line(box, 'sum', [n(e.pattern_value), ' + ', b(e.noise_value), ' = ', n(e.sum),
                          e.clipped === 'low' ? ', below 0: 0' : e.clipped === 'high' ? ', above 1: 1' : '']);
      }
      line(box, 'value', [n(e.value), ': the pattern as presented at this step, to the bit'], 'rule-result');
    } else {
      if (!e.learns) {
        line(box, 'learning', ['the lateral weights never learn: it keeps ', n(e.before)], 'rule-result');
      } else if (!e.training) {
        line(box, 'learning', ['training is off: it keeps ', n(e.before)], 'rule-result');
      } else {
        line(box, 'forgetting', ['0 ' + MINUS + ' ', n(e.before), ' ' + TIMES + ' ', n(e.forgetting_rate), ' = ',
                                 n(e.forgetting)]);
        if (e.above) {
          line(box, 'learning', ['the sender was above the threshold: ', n(e.post), ' ' + TIMES + ' ', n(e.learning_rate),
                                 ' ' + TIMES + ' (', n(e.pre), ' ' + MINUS + ' ', n(e.threshold), ') = ', n(e.gained),
                                 ' ' + TIMES + ' ', n(e.excess), ' = ', n(e.learning)]);
          line(box, 'change', [b(e.learning), ' + ', b(e.forgetting), ' = ', n(e.delta)]);
        } else {
          line(box, 'learning', ['none: the sender\u2019s previous activity ', n(e.pre), ' was not above the threshold ',
                                 n(e.threshold)]);
        }
        line(box, 'sum', [n(e.before), ' + ', b(e.delta), ' = ', n(e.value)]);
        line(box, 'new value', [n(e.value), ': ' + exact.replace('cell', 'weight')], 'rule-result');
      }
    }
  }

  function units() { return last.state ? last.state.avalanche[0] * last.state.avalanche[1] : 0; }

  function unexplained(e) {
    var box = $('explanation');
    box.textContent = '';
    var why = e.none === 'no step yet' ? 'no step has been taken yet: take one (One step, or Run, Start).'
            : e.none === 'changed since its last step'
              ? 'the network has changed since its last step (a setting, a file, a new network): take a step to explain it.'
              : e.none;
    box.appendChild(el('p', 'rule-head', NAMES[e.layer] + ' ' + e.cell + ': ' + why));
  }

  // ---- Questions and answers ----

  function ask(layer, cell) {
    var at = LAYERS.indexOf(layer);
    if (at < 0 || !window.Module || !Module.explainCell) return;
    last.asked = {layer: layer, cell: cell};
    Module.explainCell(at, cell);
  }

  var pointed = 0;
  function pointAt(e) {
    if (!$('explain-on').checked || !window.Module || !Module.explainAtEvent) return;
    // At most one question a frame.
    if (pointed) return;
    pointed = requestAnimationFrame(function() { pointed = 0; });
    Module.explainAtEvent(e);
  }

  function step() {
    if (!window.Module || !Module.askStep || !Module.askStep()) return note('The program has ended.');
    last.stepAsked = true;
  }

  var hooks = {
    stepped: function(taken) {
      if (!taken) {
        last.stepAsked = false;
        note('No step: the program takes one only at its menu bar, with no menu or dialog open.');
      }
      tell('stepped', taken);
    },
    explained: function(text) {
      var e;
      try {
        e = JSON.parse(text);
      } catch (err) {
        return;
      }
      if (!e.layer) return;  // no cell under the pointer: the last explanation stays
      last.explanation = e;
      last.asked = {layer: e.layer, cell: e.cell};
      $('explain-layer').value = e.layer;
      $('explain-index').value = e.cell;
      if (e.none) unexplained(e);
      else render(e);
      tell('explained', e);
    },
    state: function(text) {
      var s;
      try {
        s = JSON.parse(text);
      } catch (err) {
        return;
      }
      var before = last.state;
      last.state = s;
      if (last.stepAsked && before && s.steps_asked !== before.steps_asked) {
        last.stepAsked = false;
        if (s.step_refused) {
          note('No step: ' + s.step_refused + '.');
        } else {
          last.pageSteps++;
          note('One step taken: clock time ' + (s.clock - 1) + ', pattern ' + (s.win_list.indexOf(-1) < 0 ? 10
                                                                                : s.win_list.indexOf(-1)) + '.');
        }
      }
      var flag = $('runaway');
      flag.hidden = !s.runaway;
      if (s.runaway) flag.textContent = 'Runaway: ' + s.runaway_largest + '.';
      tell('state', s);
      // The cell shown is explained again at the new step.
      if (last.asked && (!before || before.clock !== s.clock || before.network !== s.network)) {
        ask(last.asked.layer, last.asked.cell);
      }
    },
  };

  function start() {
    if (!window.Module || !Module.panel) {
      // Without the panel (?plots=0) the program tells the page nothing.
      $('explain').hidden = true;
      return;
    }
    Module.explain = hooks;
    Module.onStepKey = step;
    var canvas = $('screen');
    canvas.addEventListener('pointermove', function(e) { if (e.pointerType === 'mouse') pointAt(e); });
    canvas.addEventListener('pointerdown', pointAt);
    $('one-step').addEventListener('click', step);
    // A click on it leaves the keys where they were: with the screen, when it had them.
    $('one-step').addEventListener('mousedown', function(e) {
      if (document.activeElement === canvas) e.preventDefault();
    });
    // Alt+. where the keys are the panel's too (where they are the program's, it passes the key on:
    // the screen, or nothing of the page).
    document.addEventListener('keydown', function(e) {
      var t = e.target;
      if (t === canvas || t === document.body || t === document.documentElement) return;
      if (!e.altKey || e.ctrlKey || (e.code !== 'Period' && e.key !== '.')) return;
      if (/^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName) && e.target.type !== 'checkbox') return;
      e.preventDefault();
      if (!e.repeat) step();
    });
    $('explain-form').addEventListener('submit', function(e) {
      e.preventDefault();
      ask($('explain-layer').value, Math.max(0, Math.floor(Number($('explain-index').value) || 0)));
    });
  }
  start();

  window.avalancheExplain = {
    // The program's state as it last told it (parsed; numbers of floats as their texts), the last
    // explanation, the steps the page's control took; on('state' | 'explained' | 'stepped', fn).
    state: function() { return last.state; },
    explanation: function() { return last.explanation; },
    pageSteps: function() { return last.pageSteps; },
    on: function(what, fn) { listeners[what].push(fn); },
    step: step,
    explain: ask,
  };
})();
