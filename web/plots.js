// The panel's plots of the runs, drawn with uPlot: the winner of every step, the cued recall error
// after every sequence with whether the recall's chain of winners held, and the grid weights of
// each avalanche unit; and the session's trace, which the program writes when asked. The plots are drawn at most ten times a second while a run goes on
// (less often when a drawing takes long, so that they never take more than a twentieth of the
// time), once after it, and never while nothing changes.
'use strict';
(function() {
  var $ = function(id) { return document.getElementById(id); };
  var COLOUR = '#8ab4f8', AXIS = '#9aa0a6', GRID = '#3c4043';

  // A column of numbers that grows, handed to uPlot as a view of what it holds.
  function Column() {
    this.data = new Float64Array(1024);
    this.n = 0;
  }
  Column.prototype.push = function(v) {
    if (this.n === this.data.length) {
      var more = new Float64Array(this.n * 2);
      more.set(this.data);
      this.data = more;
    }
    this.data[this.n++] = v;
  };
  Column.prototype.view = function() { return this.data.subarray(0, this.n); };

  var shown = {
    units: 0, columns: 0, rows: 0,  // of the last run
    clock: new Column(), winner: new Column(),      // a mark a step
    sequence: new Column(), error: new Column(),    // a point a sequence: its recall's cued error
    chain: [],                                      // a sequence's recall: -1 intact, else the step it broke at
    runs: 0, lastClock: -Infinity,
    weights: null, cells: 0, weightUnits: 0,
    pointed: 0,  // the unit whose weights are drawn large
    dirty: false, weightsDirty: false,
  };
  var stats = {draws: 0, steps: 0, lastDrawAt: -Infinity, drawMs: 0, timer: 0};
  var raster = null, errorPlot = null;
  var onTrace = null, fullNote = '';
  var ticks = {};  // the tick labels each axis drew last, by plot and axis ('error y' ...)
  // What the trace holds that has not been downloaded: steps taken, the most the trace keeps, and
  // the steps it held at the last download.
  var trace = {kept: Infinity, downloaded: 0};

  // Steps of whole numbers for the axes that count (clock times, sequences, units): 1, 2, 5, 10 ...
  var WHOLE = [];
  for (var decade = 1; decade <= 1e9; decade *= 10) WHOLE.push(decade, 2 * decade, 5 * decade);

  // A step of 1, 2 or 5 times a power of ten, the least that leaves at least space pixels between
  // ticks over a range of span drawn over dim pixels.
  function niceStep(span, dim, space) {
    var want = span * space / Math.max(dim, 1);
    var p = Math.pow(10, Math.floor(Math.log10(want || 1e-12)));
    var steps = [1, 2, 5, 10];
    for (var i = 0; i < steps.length; ++i) if (steps[i] * p >= want) return steps[i] * p;
    return 10 * p;
  }

  function axis(name, label, extra) {
    var a = {stroke: AXIS, label: label, labelSize: 18, labelFont: '12px system-ui, sans-serif',
             font: '11px system-ui, sans-serif', size: 44, grid: {stroke: GRID, width: 1}, ticks: {stroke: GRID}};
    for (var k in extra) a[k] = extra[k];
    var values = a.values || function(u, splits) { return splits.map(function(v) { return String(v); }); };
    a.values = function(u, splits, i, space, incr) {
      var shown = values(u, splits, i, space, incr);
      ticks[name] = shown.filter(function(t) { return t !== '' && t !== null; });
      return shown;
    };
    return a;
  }
  // Counting axes: whole numbers only, never 2.5.
  function wholeAxis(name, label, space) {
    return axis(name, label, {incrs: WHOLE, space: space, values: function(u, splits) {
      return splits.map(function(v) { return v % 1 === 0 ? String(v) : ''; });
    }});
  }
  // The error's axis: from 0 to a round value above the largest error, four or five ticks at a
  // step of the error's own size, each with the digits that step needs.
  function errorAxis() {
    var step = function(u) { return niceStep(u.scales.y.max - u.scales.y.min, u.bbox.height / devicePixelRatio, 24); };
    return axis('error y', 'cued recall error', {
      splits: function(u, i, min, max) {
        var d = step(u), out = [];
        for (var v = 0; v <= max + d / 1e6; v += d) out.push(v);
        return out;
      },
      values: function(u, splits) {
        var d = step(u);
        var digits = Math.max(0, -Math.floor(Math.log10(d) + 1e-9));
        return splits.map(function(v) {
          if (v === 0) return '0';
          return digits > 4 ? v.toExponential(1) : v.toFixed(digits);
        });
      },
    });
  }
  // Up to the largest error there is (a run that ran away, or a sequence of one pattern, has
  // points that are not numbers: they are left out of the plot and its scale).
  function errorRange() {
    if (!shown.error.n) return [0, 1];  // before the first sequence: the patterns' values, 0 to 1
    var top = 0;
    for (var i = 0; i < shown.error.n; ++i) {
      var e = shown.error.data[i];
      if (isFinite(e) && e > top) top = e;
    }
    if (!(top > 0)) return [0, 1];
    top *= 1.1;
    // Up to a round value: a step of the error's size times a whole number.
    var d = niceStep(top, 4, 1);
    return [0, Math.ceil(top / d - 1e-9) * d];
  }

  function width(el) { return Math.max(160, Math.floor(el.clientWidth || 290)); }
  // Taller plots where the page is tall: a fifth of its height each, 140 to 320 pixels.
  function height() { return Math.max(140, Math.min(320, Math.round((window.innerHeight || 700) / 5))); }

  function makePlots() {
    var rasterEl = $('raster'), errorEl = $('error');
    raster = new uPlot({
      width: width(rasterEl), height: height(), legend: {show: false},
      cursor: {drag: {x: false, y: false}, points: {show: false}},
      scales: {x: {time: false}, y: {range: function() { return [0.5, Math.max(shown.units, 1) + 0.5]; }}},
      // Every unit on the winner axis where 12 pixels a unit fit.
      axes: [wholeAxis('winners x', 'clock time (steps)', 40), wholeAxis('winners y', 'winner (unit)', 12)],
      series: [{}, {stroke: COLOUR, paths: function() { return null; },
                    points: {show: true, size: 3, width: 0, space: 0, fill: COLOUR, stroke: COLOUR}}],
      hooks: {setCursor: [function(u) {
        var i = u.cursor.idx;
        if (i != null && i < shown.winner.n) point(shown.winner.data[i] - 1);
      }]},
    }, [[], []], rasterEl);
    errorPlot = new uPlot({
      width: width(errorEl), height: height(), legend: {show: false},
      cursor: {drag: {x: false, y: false}},
      scales: {x: {time: false}, y: {range: errorRange}},
      axes: [wholeAxis('error x', 'sequence (count)', 40), errorAxis()],
      series: [{}, {stroke: COLOUR, width: 1.5, points: {show: true, size: 4, fill: COLOUR, stroke: COLOUR}}],
    }, [[], []], errorEl);
    var sized = '';
    var resize = function() {
      var w = width(rasterEl), h = height();
      if (w + 'x' + h === sized) return;
      sized = w + 'x' + h;
      raster.setSize({width: w, height: h});
      errorPlot.setSize({width: width(errorEl), height: h});
    };
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(resize).observe($('plots'));
    window.addEventListener('resize', resize);
  }

  // ---- Drawing ----

  function schedule() {
    if (stats.timer) return;
    var interval = Math.max(100, 20 * stats.drawMs);
    stats.timer = setTimeout(draw, Math.max(0, stats.lastDrawAt + interval - performance.now()));
  }

  function draw() {
    stats.timer = 0;
    pull();
    if (document.hidden) return;  // drawn when the page is seen again
    var t0 = performance.now();
    if (shown.dirty) {
      shown.dirty = false;
      raster.setData([shown.clock.view(), shown.winner.view()]);
      // uPlot leaves a gap where a value is null.
      var errors = Array.from(shown.error.view(), function(e) { return isFinite(e) ? e : null; });
      errorPlot.setData([shown.sequence.view(), errors]);
      var chain = chainText();
      if ($('chain').textContent !== chain) $('chain').textContent = chain;
    }
    if (shown.weightsDirty) {
      shown.weightsDirty = false;
      drawWeights();
    }
    var t1 = performance.now();
    stats.drawMs = t1 - t0;
    stats.lastDrawAt = t1;
    stats.draws++;
  }
  document.addEventListener('visibilitychange', function() {
    if (!document.hidden && (shown.dirty || shown.weightsDirty)) schedule();
  });

  // Each unit's weights to the grid as a grey-scale image, cell (x, y) at pixel (x, y): black at 0
  // and below, white at the largest weight of all units.
  function drawWeights() {
    var w = shown.weights, units = shown.weightUnits, cells = shown.cells;
    var columns = shown.columns, rows = shown.rows;
    if (!w || columns * rows !== cells) return;
    var box = $('units');
    if (box.childElementCount !== units) {
      box.textContent = '';
      for (var j = 0; j < units; ++j) {
        var c = document.createElement('canvas');
        c.width = columns;
        c.height = rows;
        c.title = 'unit ' + (j + 1);
        c.dataset.unit = j;
        // Pointed at by the mouse, a tap or the keyboard's focus.
        c.tabIndex = 0;
        c.setAttribute('role', 'button');
        c.setAttribute('aria-label', 'Show the grid weights of unit ' + (j + 1));
        c.addEventListener('mouseenter', function(e) { point(+e.target.dataset.unit); });
        c.addEventListener('focus', function(e) { point(+e.target.dataset.unit); });
        box.appendChild(c);
      }
      if (shown.pointed >= units) shown.pointed = 0;
    }
    var top = 0;
    for (var i = 0; i < w.length; ++i) if (isFinite(w[i]) && w[i] > top) top = w[i];
    var scale = top > 0 ? 255 / top : 0;
    var unit = $('unit');
    unit.width = columns;
    unit.height = rows;
    var canvases = box.children;
    for (var u = 0; u < units; ++u) {
      var image = new ImageData(columns, rows);
      var px = image.data;
      for (var x = 0; x < columns; ++x) {
        for (var y = 0; y < rows; ++y) {
          var v = w[(x * rows + y) * units + u];
          var g = isFinite(v) ? Math.max(0, Math.min(255, Math.round(v * scale))) : 0;
          var at = (y * columns + x) * 4;
          px[at] = px[at + 1] = px[at + 2] = g;
          px[at + 3] = 255;
          if (!isFinite(v)) px[at] = 200;  // an overflowed weight shows red
        }
      }
      canvases[u].getContext('2d').putImageData(image, 0, 0);
      canvases[u].classList.toggle('pointed', u === shown.pointed);
      if (u === shown.pointed) unit.getContext('2d').putImageData(image, 0, 0);
    }
    var lo = Infinity, hi = -Infinity;
    for (var k = 0; k < cells; ++k) {
      var value = w[k * units + shown.pointed];
      if (value < lo) lo = value;
      if (value > hi) hi = value;
    }
    $('unit-text').textContent = '(unit ' + (shown.pointed + 1) + ': ' + lo.toPrecision(3) + ' to ' + hi.toPrecision(3) +
                                 '; white = ' + top.toPrecision(3) + ')';
  }

  // The unit pointed at in the raster or among the small images.
  function point(unit) {
    if (unit === shown.pointed || !(unit >= 0 && unit < shown.weightUnits)) return;
    shown.pointed = unit;
    shown.weightsDirty = true;
    schedule();
  }

  // ---- The program's news ----

  // The plots start again where the clock goes back: a new network, or one read from a file.
  function restart() {
    shown.clock.n = shown.winner.n = shown.sequence.n = shown.error.n = 0;
    shown.chain = [];
  }

  // What the last recall says of its chain of winners.
  function chainText() {
    if (!shown.chain.length) return '';
    var k = shown.chain[shown.chain.length - 1];
    return k < 0 ? 'Recall chain: intact (the recall\'s winners are the last sequence\'s)'
                 : 'Recall chain: broken at step ' + k + ' (from there the recall\'s winners leave the last sequence\'s)';
  }

  // The program's news, four numbers a record: a step's (sequence, clock, winner, error) or, after
  // each sequence, its recall's (sequence, NaN, the step the chain broke at or -1, cued error).
  function add(s) {
    for (var i = 0; i + 3 < s.length; i += 4) {
      var clock = s[i + 1];
      if (clock !== clock) {
        // The points count the sequences of the network's runs since the plots started again.
        shown.sequence.push(shown.sequence.n + 1);
        shown.error.push(s[i + 3]);
        shown.chain.push(s[i + 2]);
        continue;
      }
      if (clock <= shown.lastClock) restart();
      shown.lastClock = clock;
      shown.clock.push(clock);
      shown.winner.push(s[i + 2] + 1);
      stats.steps++;
    }
    if (stats.steps) $('trace').disabled = false;
    shown.dirty = true;
  }

  // Takes the steps the program has written since the last time.
  function pull() {
    var s = panel.take();
    if (s) add(s);
    var w = panel.takeWeights();
    if (w) {
      shown.weights = w.weights;
      shown.cells = w.cells;
      shown.weightUnits = w.units;
      shown.weightsDirty = true;
    }
  }

  var ending = false;  // a run's end waits for the program to give the browser its turn
  var panel = {
    listening: function() { return true; },
    run: function(units, columns, rows) {
      pull();
      shown.units = units;
      shown.columns = columns;
      shown.rows = rows;
      shown.runs++;
      // The first drawing a tenth of a second into the run at the earliest: a short run is over
      // by then, and drawn once, after it.
      stats.lastDrawAt = Math.max(stats.lastDrawAt, performance.now());
      if (!raster) {
        // The plots appear with the first run, at the panel's width.
        $('plots').classList.remove('empty');
        $('plots-hint').hidden = true;
        makePlots();
      }
    },
    // Set by the program's side at a run's start: the steps written since the last take, and the
    // grid weights when new ones wait.
    take: function() { return null; },
    takeWeights: function() { return null; },
    // News waits to be taken: drawn in its turn (at a run's end, once the program waits).
    newsWaiting: function() {
      if (!ending) schedule();
    },
    steps: function(s) {
      add(s);
      schedule();
    },
    runEnded: function() {
      // Taken and drawn as soon as the program waits again, not in the run's time: a microtask
      // runs once the program has given the browser its turn.
      if (ending) return;
      ending = true;
      queueMicrotask(function() {
        ending = false;
        stats.lastDrawAt = -Infinity;
        if (stats.timer) {
          clearTimeout(stats.timer);
          stats.timer = 0;
        }
        schedule();
      });
    },
    trace: function(bytes) { if (onTrace) onTrace(bytes); },
    traceFull: function(steps) {
      trace.kept = steps;
      fullNote = 'The trace keeps the first ' + steps + ' steps of the session; later ones are not kept.';
      $('trace-note').textContent = fullNote;
    },
  };

  window.avalanchePlots = {
    // Starts the plots; ask(then) asks the program for the trace, whose bytes go to then.
    start: function(ask) {
      $('trace').addEventListener('click', function() {
        var steps = stats.steps;
        onTrace = function(bytes) {
          onTrace = null;
          trace.downloaded = steps;
          ask.done(bytes);
        };
        if (!ask.program()) {
          onTrace = null;
          $('trace-note').textContent = 'The program has ended: its trace has gone with it.';
        }
      });
      return panel;
    },
    // The runs seen so far (a run's start counts), and whether the trace holds steps that have not
    // been downloaded.
    runs: function() { return shown.runs; },
    traceUnsaved: function() { return Math.min(stats.steps, trace.kept) > trace.downloaded; },
    // For the tests: what the plots hold and how often they were drawn.
    state: function() {
      return {marks: raster ? raster.data[0].length : 0, points: errorPlot ? errorPlot.data[0].length : 0,
              units: $('units').childElementCount, pointed: shown.pointed, draws: stats.draws, steps: stats.steps,
              pending: !!stats.timer, ticks: JSON.parse(JSON.stringify(ticks)),
              labels: [raster, errorPlot].filter(Boolean).flatMap(function(u) {
                return u.axes.map(function(a) { return a.label; });
              }),
              clock: Array.from(shown.clock.view()), winner: Array.from(shown.winner.view()),
              error: Array.from(shown.error.view()), chain: shown.chain.slice(), chainText: $('chain').textContent};
    },
  };
})();
