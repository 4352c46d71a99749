"""Independent reference model of the avalanche network and its batch runner, in exact single precision."""

import array
import copy
import decimal
import errno
import math
import os
import stat
import struct
import sys
import time

# ---------------------------------------------------------------------------
# Single precision.  One float32 cell: storing a double into it is the C cast
# (round to nearest even, overflow to infinity), reading it back is exact.
# An add, subtract, multiply or divide of two float32 values done in double and
# rounded once is exactly the float32 result, so every operation is written as
# f(a op b).

_cell = array.array('f', [0.0])
# Every NaN result is the one pattern 0xFFC00000, whatever the processor.
_NAN = struct.unpack('<f', struct.pack('<I', 0xFFC00000))[0]


def f(x):
    if x != x:
        return _NAN
    _cell[0] = x
    return _cell[0]


def i16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def i32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


FLT_MAX = struct.unpack('<f', b'\xff\xff\x7f\x7f')[0]


def round_rational_f32(num, den):
    """The float32 nearest to num/den (num >= 0, den > 0), ties to even."""
    if num == 0:
        return 0.0
    e = num.bit_length() - den.bit_length()
    # make 2^e <= q < 2^(e+1)
    if e >= 0:
        if num < (den << e):
            e -= 1
    else:
        if (num << -e) < den:
            e -= 1
    if e < -126:
        e = -126
    sh = e - 23
    if sh >= 0:
        n2, d2 = num, den << sh
    else:
        n2, d2 = num << -sh, den
    m, r = divmod(n2, d2)
    if 2 * r > d2 or (2 * r == d2 and (m & 1)):
        m += 1
    v = math.ldexp(m, sh)
    return math.inf if v > FLT_MAX else v


def decimal_to_f32(neg, digits, exp10):
    """Correctly rounded float32 of (-1)^neg * int(digits) * 10^exp10."""
    n = int(digits) if digits else 0
    if n == 0:
        v = 0.0
    else:
        nd = len(str(n))
        if nd - 1 + exp10 > 40:
            v = math.inf
        elif nd + exp10 < -47:
            v = 0.0
        elif exp10 >= 0:
            v = round_rational_f32(n * 10 ** exp10, 1)
        else:
            v = round_rational_f32(n, 10 ** -exp10)
    return -v if neg else v


# ---------------------------------------------------------------------------
# Numbers as the trace and the summary write them: the fewest characters that
# read back to the same value, and of those the nearest to it.  That is the
# fewest significant digits, laid out in fixed notation or in scientific
# notation, whichever is shorter (fixed on a tie); but a whole number in fixed
# notation has as many characters whatever its last digits, so it is written
# exactly (123456792, not 123456790).

def _layout(a, digits, q):
    """The text of a != 0, whose shortest digits (no trailing zeros) are digits times 10^q."""
    neg, n = a < 0, len(digits)
    if q >= 0:
        fixed = str(int(abs(a)))
    elif -q < n:
        fixed = digits[:n + q] + '.' + digits[n + q:]
    else:
        fixed = '0.' + '0' * (-q - n) + digits
    e = q + n - 1
    sci = digits[0] + ('.' + digits[1:] if n > 1 else '') + ('e-' if e < 0 else 'e+') + '%02d' % abs(e)
    text = fixed if len(fixed) <= len(sci) else sci
    return '-' + text if neg else text


def _special(v):
    if v != v:
        return 'nan'
    if v == math.inf:
        return 'inf'
    if v == -math.inf:
        return '-inf'
    if v == 0:
        return '-0' if math.copysign(1.0, v) < 0 else '0'
    return None


def _shortest_f32(a):
    """(digits, q): the fewest digits d with d * 10^q reading back to the float32 a > 0, nearest first."""
    exact = None
    for n in range(1, 10):
        mant, ex = ('%.*e' % (n - 1, a)).split('e')
        digits = mant.replace('.', '')
        q = int(ex) - (n - 1)
        if decimal_to_f32(False, digits, q) == a:
            return digits, q
        # At a power of two the interval that reads back is wider above than
        # below: the neighbour on the other side may read back when the nearest does not.
        if exact is None:
            exact = a.as_integer_ratio()
        c = int(digits)
        num, den = (c * 10 ** q, 1) if q >= 0 else (c, 10 ** -q)
        other = c + 1 if num * exact[1] < exact[0] * den else c - 1
        if other > 0 and decimal_to_f32(False, str(other), q) == a:
            return str(other), q
    raise AssertionError('no round-trip digits for %r' % a)


_f32_texts = {}


def f32_text(v):
    """A float32 value as the trace writes it."""
    t = _special(v)
    if t is None:
        t = _f32_texts.get(v)
        if t is None:
            digits, q = _shortest_f32(abs(v))
            stripped = digits.rstrip('0')
            t = _f32_texts[v] = _layout(v, stripped, q + len(digits) - len(stripped))
    return t


def f64_text(x):
    """A double as the summary writes it: the shortest digits that read back (repr's), laid out as above."""
    t = _special(x)
    if t is not None:
        return t
    _, dig, e = decimal.Decimal(repr(x)).as_tuple()
    digits = ''.join(map(str, dig))
    stripped = digits.rstrip('0')
    return _layout(x, stripped, e + len(digits) - len(stripped))


# ---------------------------------------------------------------------------
# Formatted input as C's "%d" and "%f" read it: white space skipped, then the
# longest prefix of a possible number; a prefix that is not a whole number
# ("-", ".", "1e", "1e+") is a failure.  Numbers are decimal only.

_SPACE = b' \t\n\v\f\r'
_DIGITS = b'0123456789'


class Scanner:
    def __init__(self, data):
        self.d = data
        self.i = 0

    def _skip(self):
        d, i, n = self.d, self.i, len(self.d)
        while i < n and d[i] in _SPACE:
            i += 1
        self.i = i

    def _digits(self, i):
        d, n = self.d, len(self.d)
        while i < n and d[i] in _DIGITS:
            i += 1
        return i

    def read_int(self):
        """The next "%d" value, or None when it cannot be read."""
        self._skip()
        d, i, n = self.d, self.i, len(self.d)
        if i >= n:
            return None
        neg = False
        if d[i] in b'+-':
            neg = d[i] == 45
            i += 1
        k = self._digits(i)
        if k == i:
            self.i = i
            return None
        v = int(d[i:k])
        self.i = k
        return -v if neg else v

    def read_float(self):
        """The next "%f" value as a float32, or None when it cannot be read."""
        self._skip()
        d, i, n = self.d, self.i, len(self.d)
        if i >= n:
            return None
        neg = False
        if d[i] in b'+-':
            neg = d[i] == 45
            i += 1
        k = self._digits(i)
        ipart = d[i:k]
        fpart = b''
        if k < n and d[k] == 46:  # '.'
            k2 = self._digits(k + 1)
            fpart = d[k + 1:k2]
            k = k2
        if not ipart and not fpart:
            self.i = k
            return None
        exp = 0
        if k < n and d[k] in b'eE':
            k += 1
            eneg = False
            if k < n and d[k] in b'+-':
                eneg = d[k] == 45
                k += 1
            k2 = self._digits(k)
            if k2 == k:
                self.i = k
                return None
            exp = int(d[k:k2])
            if eneg:
                exp = -exp
            k = k2
        self.i = k
        return decimal_to_f32(neg, (ipart + fpart).decode(), exp - len(fpart))


# ---------------------------------------------------------------------------
# The network: sizes, parameters, flags, counters, arrays and working data,
# with their initial values.  The arrays start cleared.

class Net:
    def __init__(self):
        self.x_in, self.y_in = 1, 10
        self.x_mid, self.y_mid = 1, 10
        self.x_out, self.y_out = 10, 10
        self.inSize = self.midSize = self.outSize = 0
        self.Activity = f(0.5)
        self.Threshold = f(0.3)
        self.Forgetting = f(0.1)
        self.Gain = f(0.35)
        self.Activity2 = f(0.95)
        self.Threshold2 = f(0.25)
        self.Forgetting2 = f(0.1)
        self.Gain2 = f(0.05)
        self.noiseLevel = 0.0
        self.noiseOn = 0
        self.trainOn = 1
        self.stopFlag = 1
        self.reportFileOpen = 0
        self.netDefined = 0
        self.inputDefined = 0
        self.runMode = 1
        self.clockTime = 0
        self.numCycles = 0
        self.numPatterns = 1
        self.weights1 = [0.0] * 100
        self.avalWts = [0.0] * 100
        self.weights2 = [0.0] * 1000
        self.activity1 = [0.0] * 10
        self.activity2 = [0.0] * 10
        self.activity3 = [0.0] * 100
        self.inpats = [0.0] * 10
        self.outpats = [0.0] * 1000
        self.extPattern = [0.0] * 100
        self.prevActivity1 = [0.0] * 10
        self.prevActivity2 = [0.0] * 10
        self.winner = 0
        self.winList = [-1] * 10
        self.rng = 1
        self.overflow = 0    # the sequence of this run after which a weight was first not finite
        self.runaway = 0     # the sequence of this run after which the network first ran away
        self.stop_on_runaway = False
        self.stopped_on_runaway = False
        self.messages = []   # one line per message, as the batch runner prints them
        self.report = None   # list of text pieces while a report is open
        self.trace = None    # list of rows (sequence, pattern, clock, winner, values) while tracing
        self.seen = None     # list of (winner, grid) of every step while a recall is looked at
        self.curve = None    # list of (sequence, recall score) while a learning curve is drawn
        self.curve_every = 1

    def message(self, *pieces):
        self.messages.append(''.join(pieces))

    # -- generator ---------------------------------------------------------
    def srand(self, seed):
        self.rng = seed & 0xFFFFFFFF

    def rand(self):
        self.rng = (self.rng * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.rng >> 16) & 0x7FFF

    def random_value(self, s):
        # in double, rounded once
        return f((self.rand() / 16383.0 - 1) * s)

    def recompute_sizes(self):
        self.inSize = i16(self.x_in * self.y_in)
        self.midSize = i16(self.x_mid * self.y_mid)
        self.outSize = i16(self.x_out * self.y_out)

    # -- initialisation, stimulus, noise -----------------------------------
    def InitializeNet(self):
        quarter = f(0.25)
        for i in range(self.x_out * self.y_out * self.x_mid * self.y_mid):
            self.weights2[i] = self.random_value(quarter)
        for i in range(self.x_in * self.y_in * self.x_mid * self.y_mid):
            self.weights1[i] = self.random_value(quarter)
        m = self.x_mid * self.y_mid
        for i in range(m * m):
            self.avalWts[i] = self.random_value(quarter)
        for k in range(self.outSize):
            self.activity3[k] = 0.0
        for i in range(self.midSize):
            self.activity2[i] = 0.0
        for j in range(self.inSize):
            self.activity1[j] = 0.0
        self.winList = [-1] * 10
        self.numCycles = 0
        self.clockTime = 0

    def applyStim(self):
        for j in range(self.inSize):
            self.activity1[j] = 0.0 if self.runMode == 2 else self.inpats[j]

    def doNoise(self, p):
        E = self.extPattern
        base = p * self.outSize
        for k in range(self.x_out * self.y_out):
            E[k] = self.outpats[base + k]
            if self.noiseOn:
                v = f(E[k] + self.random_value(self.noiseLevel))
                if v < 0:
                    v = 0.0
                if v > 1:
                    v = 1.0
                E[k] = v

    # -- dynamics ----------------------------------------------------------
    def doAvalancheActivity(self):
        A2, P1, P2 = self.activity2, self.prevActivity1, self.prevActivity2
        act, thr = self.Activity, self.Threshold
        mid, ins = self.midSize, self.inSize
        for i in range(mid):
            A2[i] = f(A2[i] - f(P2[i] * act))
        if self.runMode == 1 or self.runMode == 3:
            w1, aw = self.weights1, self.avalWts
            for i in range(mid):
                s = 0.0
                for j in range(ins):
                    s = f(f(w1[i * ins + j] * P1[j]) + s)
                for m in range(mid):
                    if m != i and P2[m] > thr:
                        s = f(f(f(P2[m] - thr) * aw[i * mid + m]) + s)
                A2[i] = f(A2[i] + s)

    def doGridActivity(self):
        A3, P2, E = self.activity3, self.prevActivity2, self.extPattern
        act2, thr2 = self.Activity2, self.Threshold2
        mid, out = self.midSize, self.outSize
        for k in range(out):
            A3[k] = f(A3[k] - f(A3[k] * act2))
        if self.runMode == 1 or self.runMode == 3:
            w2 = self.weights2
            for k in range(out):
                if self.trainOn:
                    d = f(E[k] - A3[k])
                else:
                    d = 0.0
                    for m in range(mid):
                        if P2[m] > thr2:
                            d = f(f(f(P2[m] - thr2) * w2[k * mid + m]) + d)
                A3[k] = f(A3[k] + d)

    def movePreviousActivity(self):
        A1, A2 = self.activity1, self.activity2
        for i in range(self.midSize):
            self.prevActivity2[i] = A2[i]
        act = self.Activity
        for j in range(self.inSize):
            self.prevActivity1[j] = A1[j]
            A1[j] = f(A1[j] - f(A1[j] * act))

    # -- competition and learning ------------------------------------------
    def notOnWinList(self, u):
        return u not in self.winList

    def findWinner(self, p):
        A2, P2 = self.activity2, self.prevActivity2
        mid = self.midSize
        best = None
        for i in range(mid):
            if self.notOnWinList(i):
                self.winner = i
                best = A2[i]
                break
        if best is not None:
            for i in range(self.winner + 1, mid):
                if A2[i] > best and self.notOnWinList(i):
                    self.winner = i
                    best = A2[i]
        self.winList[p] = self.winner
        act = self.Activity
        for i in range(mid):
            if self.runMode == 2:
                A2[i] = 0.0
            elif i == self.winner:
                A2[i] = 1.0
            else:
                v = f(A2[i] - f(P2[i] * act))
                A2[i] = 0.0 if v < 0 else v

    def doInputWeights(self):
        A2, P1, w1 = self.activity2, self.prevActivity1, self.weights1
        forg, gain, thr = self.Forgetting, self.Gain, self.Threshold
        ins = self.inSize
        for i in range(self.midSize):
            for j in range(ins):
                w = w1[i * ins + j]
                delta = f(0.0 - f(w * forg))
                if P1[j] > thr:
                    delta = f(f(f(A2[i] * gain) * f(P1[j] - thr)) + delta)
                w1[i * ins + j] = f(w + delta)

    def doAvalancheWeights(self):
        # visits every ordered pair and leaves the lateral weights as they are
        pass

    def doGridWeights(self):
        A3, P2, w2 = self.activity3, self.prevActivity2, self.weights2
        forg, gain, thr = self.Forgetting2, self.Gain2, self.Threshold2
        mid = self.midSize
        for k in range(self.outSize):
            for m in range(mid):
                w = w2[k * mid + m]
                delta = f(0.0 - f(w * forg))
                if P2[m] > thr:
                    delta = f(f(f(A3[k] * gain) * f(P2[m] - thr)) + delta)
                w2[k * mid + m] = f(w + delta)

    # -- report block --------------------------------------------------------
    def AddReportLine(self, p):
        if not self.reportFileOpen:
            return
        r = []
        r.append("\n\n ***** CURRENT TIME IS %d *****" % self.clockTime)
        r.append("\n\n ***** PARAMETER VALUES *****")
        r.append("\n ----- Avalanche  Layer -----")
        r.append("\n Activation decay: %s;   Threshold: %s" % (cfmt(self.Activity, 6, 3), cfmt(self.Threshold, 6, 3)))
        r.append("\n         Learning: %s;  Forgetting: %s" % (cfmt(self.Gain, 6, 3), cfmt(self.Forgetting, 6, 3)))
        r.append("\n ----- Oustar Grid Layer -----")
        r.append("\n Activation decay: %s;   Threshold: %s" % (cfmt(self.Activity2, 6, 3), cfmt(self.Threshold2, 6, 3)))
        r.append("\n         Learning: %s;  Forgetting: %s" % (cfmt(self.Gain2, 6, 3), cfmt(self.Forgetting2, 6, 3)))
        if self.noiseOn:
            r.append("\n NOISE LEVEL IS: %s" % cfmt(self.noiseLevel, 5, 2))
        r.append("\n\n ***** Input Layer Activity *****")
        r.append(grid(self.activity1, 0, self.x_in, self.y_in))
        r.append("\n\n *****  Avalanche Activity  *****")
        r.append(grid(self.activity2, 0, self.x_mid, self.y_mid))
        r.append("\n\n ***** Output Layer Activity *****")
        r.append(grid(self.activity3, 0, self.x_out, self.y_out))
        r.append("\n EXTERNAL PATTERN:")
        r.append(grid(self.outpats, p * self.outSize, self.x_out, self.y_out))
        self.report.append(''.join(r))

    # -- the sequence loop of a run (no display, no stop) ----------------------
    def run_sequences(self, n, stop_after=None):
        """n sequences; stop_after: a stop is asked for during that step of the run (counted from 1)."""
        self.stopFlag = 0
        taken = done = 0
        for _ in range(n):
            self.winList = [-1] * 10
            for j in range(self.inSize):
                self.prevActivity1[j] = 0.0
            for i in range(self.midSize):
                self.activity2[i] = 0.0
                self.prevActivity2[i] = 0.0
            self.applyStim()
            for p in range(self.numPatterns):
                self.doNoise(p)
                self.doAvalancheActivity()
                self.findWinner(p)
                self.doGridActivity()
                if self.trainOn:
                    self.doInputWeights()
                    self.doAvalancheWeights()
                    self.doGridWeights()
                if self.reportFileOpen:
                    self.AddReportLine(p)
                if self.trace is not None:
                    self.trace.append((done + 1, p + 1, self.clockTime, self.winner,
                                       self.activity1[:self.inSize] + self.activity2[:self.midSize]
                                       + self.activity3[:self.outSize] + self.extPattern[:self.outSize]))
                if self.seen is not None:
                    self.seen.append((self.winner, self.activity3[:self.outSize]))
                self.clockTime = i32(self.clockTime + 1)
                self.movePreviousActivity()
                taken += 1
                if taken == stop_after:
                    self.stopFlag = 1
                    self.stoppedIn = done + 1
                    break
            if self.trainOn and not self.stopFlag:
                self.numCycles = i32(self.numCycles + 1)
            done += 1
            if not self.overflow and not self.weights_finite():
                self.overflow = done
                self.message('avalanche-batch: the weights overflowed (a weight became infinite or NaN) '
                             'at sequence %d' % done)
            if not self.runaway:
                named = self.runaway_array()
                if named:
                    self.runaway = done
                    self.message('avalanche-batch: the network ran away at sequence %d: the largest magnitude in '
                                 'its %s is %s (above 1e6, or not finite)' % ((done,) + named))
                    if self.stop_on_runaway and done < n and not self.stopFlag:
                        self.stopFlag = 1
                        self.stopped_on_runaway = True
            if self.curve is not None and (done % self.curve_every == 0 or done == n or self.stopFlag):
                self.curve.append((done, self.recall_score()))
            if self.stopFlag:
                break

    def runaway_array(self):
        """None while every weight and activity in use is finite and at most 1e6 in magnitude; else
        (the array of the largest magnitude, that magnitude as text)."""
        m, ins, out = self.midSize, self.inSize, self.outSize
        arrays = [('input weights', self.weights1[:m * ins]), ('lateral weights', self.avalWts[:m * m]),
                  ('grid weights', self.weights2[:out * m]), ('input activities', self.activity1[:ins]),
                  ('avalanche activities', self.activity2[:m]), ('grid activities', self.activity3[:out])]
        if all(math.isfinite(v) and abs(v) <= 1e6 for _, values in arrays for v in values):
            return None

        def rank(v):  # a NaN above infinity above every number
            return (2, 0.0) if v != v else (1, 0.0) if math.isinf(v) else (0, abs(v))
        best = None
        for name, values in arrays:
            for v in values:
                if best is None or rank(v) > rank(best[1]):
                    best = (name, v)
        return best[0], f32_text(abs(best[1]))

    def recall_score(self):
        """One sequence of recall on a copy of the whole state, training off; the state stays as it is.
        Each step is held to the stored pattern of its place."""
        c = copy.copy(self)
        for name, v in vars(self).items():
            if isinstance(v, list):
                setattr(c, name, list(v))
        c.trainOn = c.reportFileOpen = 0
        c.trace, c.messages, c.seen, c.curve, c.stop_on_runaway = None, [], [], None, False
        c.run_sequences(1)
        L, cells = self.numPatterns, self.outSize

        def distance(grid, q):
            total = 0.0
            for k in range(cells):
                total += abs(grid[k] - self.outpats[q * cells + k])
            return total / cells
        errors, winners, nearest, identified = [], [], [], []
        for p, (w, grid) in enumerate(c.seen):
            means = [distance(grid, q) for q in range(L)]
            errors.append(means[p])
            winners.append(w)
            # the least mean, the lowest pattern on a tie; a NaN is farther than every number
            nearest.append(min(range(L), key=lambda q: (means[q] != means[q], 0.0 if means[q] != means[q] else means[q])))
            identified.append(means[p] == means[p] and not any(means[q] < means[p] for q in range(L)))
        total = 0.0
        for e in errors:
            total += e
        cued = 0.0
        for e in errors[1:]:
            cued += e
        run_winners = self.winList[:L]
        broken = [p for p in range(L) if winners[p] != run_winners[p]]
        return {'error': total / L, 'cued': cued / (L - 1) if L > 1 else math.nan, 'errors': errors,
                'winners': winners, 'run_winners': run_winners, 'chain': broken[0] if broken else None,
                'nearest': nearest, 'identified': identified, 'identified_count': sum(identified[1:]),
                'cued_steps': L - 1, 'grids': [g for _, g in c.seen]}

    def recall_error(self):
        return self.recall_score()['error']

    def trace_text(self):
        head = ['sequence', 'pattern', 'clock', 'winner']
        for prefix, n in (('in', self.inSize), ('av', self.midSize), ('out', self.outSize), ('ext', self.outSize)):
            head += ['%s%d' % (prefix, i) for i in range(1, n + 1)]
        lines = [','.join(head)]
        for seq, pat, clock, win, values in self.trace:
            lines.append('%d,%d,%d,%d,' % (seq, pat, clock, win) + ','.join(f32_text(v) for v in values))
        return ''.join(ln + '\n' for ln in lines)

    def weights_finite(self):
        m = self.midSize
        return all(math.isfinite(w) for w in (self.weights1[:m * self.inSize] + self.avalWts[:m * m]
                                              + self.weights2[:self.outSize * m]))

    # -- network file ----------------------------------------------------------
    def ReadNetFile(self, data):
        """Loads a network file's bytes; all or nothing.  Returns 0 or -1."""
        if len(data) < 128:
            self.message("Cannot read network file header.")
            return -1
        h = struct.unpack('<32i', data[:128])
        if h[1] != 6:
            self.message("This is not an AVALANCHE network file. Please try again.")
            return -1
        xi, yi, xm, ym, xo, yo = (i16(v) for v in h[2:8])
        ins, mid, out = i16(xi * yi), i16(xm * ym), i16(xo * yo)
        # every size field, field 8 too, is taken through its low 16 bits, then checked
        count1 = i16(h[8])
        if (not all(1 <= s <= 10 for s in (xi, yi, xm, ym, xo, yo))
                or ins > 10 or mid > 10 or count1 != xi * yi * xm * ym):
            self.message("Network file sizes are invalid; try another file.")
            return -1
        if len(data) < 168:
            self.message("Cannot read network parameters.")
            return -1
        prm = struct.unpack('<10f', data[128:168])
        pos = 168
        n2 = out * mid
        if len(data) < pos + 4 * n2:
            self.message("Could not read output weights from network file.")
            return -1
        w2 = list(struct.unpack('<%df' % n2, data[pos:pos + 4 * n2]))
        pos += 4 * n2
        if len(data) < pos + 4 * count1:
            self.message("Could not read middle weights from network file")
            return -1
        w1 = list(struct.unpack('<%df' % count1, data[pos:pos + 4 * count1]))
        pos += 4 * count1
        n3 = mid * mid
        if len(data) < pos + 4 * n3:
            self.message("Could not read avalanche weights from network file")
            return -1
        aw = list(struct.unpack('<%df' % n3, data[pos:pos + 4 * n3]))
        self.x_in, self.y_in, self.x_mid, self.y_mid, self.x_out, self.y_out = xi, yi, xm, ym, xo, yo
        self.recompute_sizes()
        self.numCycles = h[10]
        self.Gain, self.Activity, self.Forgetting = prm[1], prm[2], prm[3]
        self.Threshold, self.Gain2, self.Activity2 = prm[5], prm[6], prm[7]
        self.Forgetting2, self.Threshold2 = prm[8], prm[9]
        self.weights2[:n2] = w2
        self.weights1[:count1] = w1
        self.avalWts[:n3] = aw
        for j in range(self.inSize):
            self.activity1[j] = 0.0
        for i in range(self.midSize):
            self.activity2[i] = 0.0
        for k in range(self.outSize):
            self.activity3[k] = 0.0
        if not self.inputDefined:
            for k in range(self.outSize):
                self.outpats[k] = 0.0
        return 0

    def WriteNetFile(self):
        """The bytes of the network file."""
        h = [0] * 32
        h[1] = 6
        h[2:8] = [self.x_in, self.y_in, self.x_mid, self.y_mid, self.x_out, self.y_out]
        h[8] = i16(self.x_in * self.y_in * self.x_mid * self.y_mid)
        h[9] = i16(self.x_mid * self.y_mid * self.x_out * self.y_out)
        h[10] = self.numCycles
        prm = [0.0] * 10
        prm[1], prm[2], prm[3] = self.Gain, self.Activity, self.Forgetting
        prm[5], prm[6], prm[7] = self.Threshold, self.Gain2, self.Activity2
        prm[8], prm[9] = self.Forgetting2, self.Threshold2
        mid = self.x_mid * self.y_mid
        n2 = self.x_out * self.y_out * mid
        n1 = mid * self.x_in * self.y_in
        return (struct.pack('<32i', *h) + struct.pack('<10f', *prm)
                + struct.pack('<%df' % n2, *self.weights2[:n2])
                + struct.pack('<%df' % n1, *self.weights1[:n1])
                + struct.pack('<%df' % (mid * mid), *self.avalWts[:mid * mid]))

    # -- data file ---------------------------------------------------------------
    def ReadDataFile(self, data):
        """Loads a data file's bytes; all or nothing.  Returns 1 or 0."""
        sc = Scanner(data)
        hdr = []
        for _ in range(5):
            v = sc.read_int()
            if v is None:
                break
            hdr.append(v)
        if len(hdr) < 5:
            self.message("Data file header is invalid; try another file.")
            return 0
        xi, yi, xo, yo, npat = hdr
        if not (1 <= xo <= 8 and 1 <= yo <= 8 and 1 <= xi <= 10 and 1 <= yi <= 10) or xi * yi > 10:
            self.message("Data file header is invalid; try another file.")
            return 0
        if npat < 1:
            self.message("No data patterns found in this file.")
            return 0
        if npat > 10:
            npat = 10
            self.message(" Too many patterns in file. Only ", "10", " will be used. ")
        if self.netDefined:
            if xo != self.x_out or yo != self.y_out or xi != self.x_in or yi != self.y_in:
                self.message("Data file dimensions do not match current network; try again.")
                return 0
        ins, out = xi * yi, xo * yo
        inp = [0.0] * ins
        for y in range(yi):
            for x in range(xi):
                v = sc.read_float()
                if v is None:
                    self.message("Error reading input stimulus pattern.")
                    return 0
                inp[x * yi + y] = v
        pats = [0.0] * (npat * out)
        for p in range(npat):
            for y in range(yo):
                for x in range(xo):
                    v = sc.read_float()
                    if v is None:
                        self.message("Error reading sequence pattern number ", str(p))
                        return 0
                    pats[p * out + x * yo + y] = v
        self.numPatterns = npat
        if not self.netDefined:
            self.x_in, self.y_in, self.x_out, self.y_out = xi, yi, xo, yo
            self.recompute_sizes()
        self.inpats[:ins] = inp
        self.outpats[:npat * out] = pats
        self.inputDefined = 1
        return 1


def cfmt(v, width, prec):
    """C's "%<width>.<prec>f" of a float promoted to double."""
    if math.isnan(v):
        s = '-nan' if math.copysign(1.0, v) < 0 else 'nan'
        return s.rjust(width)
    return '%*.*f' % (width, prec, v)


def grid(values, base, nx, ny):
    out = []
    for y in range(ny):
        out.append("\n")
        for x in range(nx):
            out.append(" %s " % cfmt(values[base + x * ny + y], 7, 4))
    return ''.join(out)


# ---------------------------------------------------------------------------
# The batch runner's command line.

USAGE = """\
usage: avalanche-batch --data FILE (--net FILE | --new [--mid N]) [--seed N] [--sequences N]
                       [--mode continuous|decay|pass] [--no-train] [--noise LEVEL]
                       [--aval-activity V] [--aval-threshold V] [--aval-forgetting V] [--aval-learning V]
                       [--out-activity V] [--out-threshold V] [--out-forgetting V] [--out-learning V]
                       [--report FILE] [--save FILE] [--png FILE] [--trace FILE] [--recall]
                       [--curve FILE [--curve-every N]] [--stop-on-runaway] [--manifest FILE] [--quiet]
                       [--no-skip-repeats]
"""

PARAMS = {
    '--aval-activity': 'Activity', '--aval-threshold': 'Threshold',
    '--aval-forgetting': 'Forgetting', '--aval-learning': 'Gain',
    '--out-activity': 'Activity2', '--out-threshold': 'Threshold2',
    '--out-forgetting': 'Forgetting2', '--out-learning': 'Gain2',
}
MODES = {'continuous': 1, 'decay': 2, 'pass': 3}
WITH_VALUE = {'--data', '--net', '--mid', '--seed', '--sequences', '--mode', '--noise',
              '--report', '--save', '--png', '--trace', '--manifest', '--curve', '--curve-every'} | set(PARAMS)
FLAGS = {'--new', '--no-train', '--no-skip-repeats', '--quiet', '--recall', '--stop-on-runaway'}


class BadOption(Exception):
    pass


def _whole(opt, text, lo, hi, what):
    if not text.isdigit() or not (lo <= int(text) <= hi):
        raise BadOption('%s takes %s, not %s' % (opt, what, text))
    return int(text)


def _unit_value(opt, text, name):
    sc = Scanner(text.encode('utf-8', 'surrogateescape'))
    v = sc.read_float()
    # A plain decimal: no sign, but for a zero written with a minus, which is the value 0.
    if v is None or sc.i != len(sc.d) or text[:1].isspace() or text[:1] == '+' or (text[:1] == '-' and v != 0) \
            or not (0 <= v < 1):
        raise BadOption('%s takes a value with 0 <= %s < 1, not %s' % (opt, name, text))
    return 0.0 if v == 0 else v


def parse_args(argv):
    o = {'params': {}}
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in FLAGS:
            o[a] = True
            i += 1
            continue
        if a not in WITH_VALUE:
            raise BadOption('unknown option %s' % a)
        if i + 1 >= len(argv):
            raise BadOption('missing value for %s' % a)
        v = argv[i + 1]
        i += 2
        if a == '--mid':
            o[a] = _whole(a, v, 1, 10, 'a whole number from 1 to 10')
        elif a == '--seed':
            o[a] = _whole(a, v, 0, 65535, 'a whole number from 0 to 65535')
        elif a in ('--sequences', '--curve-every'):
            o[a] = _whole(a, v, 1, 2147483647, 'a positive whole number')
        elif a == '--mode':
            if v not in MODES:
                raise BadOption('--mode takes continuous, decay or pass, not %s' % v)
            o[a] = MODES[v]
        elif a == '--noise':
            o[a] = _unit_value(a, v, 'LEVEL')
        elif a in PARAMS:
            o['params'][PARAMS[a]] = _unit_value(a, v, 'V')
        elif a == '--png':
            raise BadOption('--png is not modelled here')
        elif a in ('--trace', '--manifest', '--curve'):
            # new outputs, without the old name buffers' limit
            if not v:
                raise BadOption('empty file name for %s' % a)
            o[a] = v
        else:
            # the name buffers hold 79 characters and the final zero
            if not v:
                raise BadOption('empty file name for %s' % a)
            if len(v.encode('utf-8', 'surrogateescape')) > 79:
                raise BadOption('file name longer than 79 characters for %s' % a)
            o[a] = v
    if '--data' not in o:
        raise BadOption('--data FILE is required')
    if ('--net' in o) == ('--new' in o):
        raise BadOption('exactly one of --net FILE and --new is required')
    if '--mid' in o and '--new' not in o:
        raise BadOption('--mid goes with --new')
    if '--curve-every' in o and '--curve' not in o:
        raise BadOption('--curve-every goes with --curve')
    return o


# The files the options name: no output may share its file with another option, but for the
# network saved over the one it was loaded from.
NAMED_FILES = [('--data', False, None), ('--net', False, '--save'), ('--report', True, None), ('--save', True, None),
               ('--trace', True, None), ('--curve', True, None), ('--manifest', True, None)]


def check_distinct_files(o, path):
    def same(a, b):
        if os.path.realpath(a) == os.path.realpath(b):
            return True
        try:
            return os.path.samefile(a, b)
        except OSError:
            return False
    for i, (a, a_out, a_share) in enumerate(NAMED_FILES):
        for b, b_out, b_share in NAMED_FILES[i + 1:]:
            if not (a_out or b_out) or a not in o or b not in o or a_share == b or b_share == a:
                continue
            if same(path(o[a]), path(o[b])):
                raise BadOption('%s and %s name the same file %s' % (a, b, o[b]))


KINDS = [(stat.S_ISDIR, 'a folder'), (stat.S_ISCHR, 'a character device'), (stat.S_ISBLK, 'a block device'),
         (stat.S_ISFIFO, 'a named pipe'), (stat.S_ISSOCK, 'a socket')]


def save_refusal(target):
    """Why a save to target is refused before anything is written, or None."""
    try:
        st = os.stat(target)
    except FileNotFoundError:
        st = None
    except OSError as e:
        return e.strerror
    if st is not None:
        if not stat.S_ISREG(st.st_mode):
            kind = [k for test, k in KINDS if test(st.st_mode)]
            return 'not a regular file (%s)' % kind[0] if kind else 'not a regular file'
        try:
            os.close(os.open(target, os.O_WRONLY | os.O_NONBLOCK))
        except OSError as e:
            return e.strerror
    folder = os.path.dirname(target) or '.'
    if not os.path.exists(folder):
        return os.strerror(errno.ENOENT)
    if not os.path.isdir(folder):
        return os.strerror(errno.ENOTDIR)
    if not os.access(folder, os.W_OK | os.X_OK):
        return 'no temporary file in folder: ' + os.strerror(errno.EACCES)
    return None


def batch(argv, cwd='.', stop_after=None, info=None, clock_seed=None):
    """Runs the batch runner's command line; returns (stdout, stderr, exit status).

    File names are taken relative to cwd and appear in messages as given.  stop_after
    is the step of the run during which Ctrl-C is pressed (the run then ends with status 130).  The manifest is not written here;
    info, a dict, receives the seed and the values of a completed run's summary.  clock_seed,
    when given, is the time of day's seed of a command line without --seed."""
    def path(name):
        return os.path.join(cwd, name)

    try:
        o = parse_args(argv)
        check_distinct_files(o, path)
    except BadOption as e:
        return '', 'avalanche-batch: %s\n%s' % (e, USAGE), 2

    net = Net()

    def fail():
        return '', ''.join(m + '\n' for m in net.messages), 1

    # The file's bytes, or None with the end of its message: nothing when it is not there, else
    # what stopped the read.
    unread = ['']

    def slurp(name):
        try:
            with open(path(name), 'rb') as fh:
                return fh.read()
        except OSError as e:
            unread[0] = ('' if e.errno == errno.ENOENT else ': not a regular file (a folder)'
                         if e.errno == errno.EISDIR else ': ' + os.strerror(e.errno))
            return None

    if '--seed' in o:
        seed = o['--seed']
    else:
        seed = clock_seed if clock_seed is not None else int(time.time()) & 0xFFFF
    net.srand(seed)
    if '--net' in o:
        data = slurp(o['--net'])
        if data is None:
            net.message("Cannot open network file ", o['--net'] + unread[0])
            return fail()
        if net.ReadNetFile(data) != 0:
            return fail()
        net.netDefined = 1
    data = slurp(o['--data'])
    if data is None:
        net.message(" Cannot open data file ", o['--data'] + unread[0])
        return fail()
    if not net.ReadDataFile(data):
        return fail()
    if '--new' in o:
        net.x_mid, net.y_mid = 1, o.get('--mid', 10)
        net.recompute_sizes()
        net.InitializeNet()
        net.netDefined = 1
    for name, v in o['params'].items():
        setattr(net, name, v)
    if '--noise' in o:
        net.noiseOn = 1
        net.noiseLevel = o['--noise']
    if '--no-train' in o:
        net.trainOn = 0
    report = None
    if '--report' in o:
        try:
            report = open(path(o['--report']), 'ab')
        except OSError as e:
            net.message(" Cannot open report file ", o['--report'] + ': ' + e.strerror)
            return fail()
        net.reportFileOpen = 1
        net.report = []

    def drop(name):
        try:
            os.unlink(name)
        except OSError:
            pass

    # The trace is begun beside its file before the run, like the report, and
    # replaces the file only when every output of the run is whole.
    # The trace and the curve are begun beside their files before the run, like the report, and
    # replace the files only when every output of the run is whole.
    begun = []  # (option, temporary file)

    def drop_begun():
        for _, tmp in begun:
            drop(tmp)

    for option, what in (('--trace', 'trace'), ('--curve', 'curve')):
        if option not in o:
            continue
        # Refused as a save is: only a regular file the user may write is replaced.
        refusal = save_refusal(os.path.realpath(path(o[option])))
        tmp = path(o[option]) + '.oracle-tmp'
        if not refusal:
            try:
                open(tmp, 'wb').close()
            except OSError as e:
                refusal = os.strerror(e.errno)
        if refusal:
            drop_begun()
            if report is not None:
                report.close()
            net.message('Cannot open %s file %s: %s' % (what, o[option], refusal))
            return fail()
        begun.append((option, tmp))
    if '--trace' in o:
        net.trace = []
    if '--curve' in o:
        net.curve, net.curve_every = [], o.get('--curve-every', 1)
    net.stop_on_runaway = '--stop-on-runaway' in o
    net.runMode = o.get('--mode', 1)
    net.run_sequences(1 if net.runMode == 3 else o.get('--sequences', 1), stop_after)
    interrupted = bool(net.stopFlag) and not net.stopped_on_runaway
    if report is not None:
        report.write(''.join(net.report).encode())
        report.close()
        net.reportFileOpen = 0
    recall = net.recall_score() if '--recall' in o else None
    for option, tmp in begun:
        with open(tmp, 'wb') as fh:
            fh.write((net.trace_text() if option == '--trace' else curve_text(net.curve)).encode())
    if '--save' in o:
        target = os.path.realpath(path(o['--save']))
        refusal = save_refusal(target)
        if refusal:
            drop_begun()
            net.message("Cannot open network file ", o['--save'] + ': ' + refusal)
            return fail()
        tmp = target + '.oracle-tmp'
        try:
            with open(tmp, 'wb') as fh:
                fh.write(net.WriteNetFile())
            os.replace(tmp, target)
        except OSError:
            drop(tmp)
            drop_begun()
            net.message("Cannot open network file ", o['--save'])
            return fail()
    for k, (option, tmp) in enumerate(begun):
        try:
            os.replace(tmp, path(o[option]))
        except OSError as e:
            for _, later in begun[k:]:
                drop(later)
            net.message('Cannot write %s file %s: %s' % ('trace' if option == '--trace' else 'curve', o[option],
                                                         os.strerror(e.errno)))
            return fail()
    if info is not None:
        info.update(seed=seed, clock=net.clockTime, cycles=net.numCycles, winner=net.winner,
                    recall=recall, overflow=net.overflow or None, runaway=net.runaway or None,
                    stopped=interrupted, stopped_on_runaway=net.stopped_on_runaway, trace=net.trace,
                    curve=net.curve)
    out = ''
    if '--quiet' not in o:
        out = ('Network Size: (%d,%d) (%d,%d) (%d,%d)\nclock time: %d\ntraining cycles: %d\nwinner: %d\nseed: %d\n'
               % (net.x_in, net.y_in, net.x_mid, net.y_mid, net.x_out, net.y_out,
                  net.clockTime, net.numCycles, net.winner, seed))
        if recall is not None:
            out += recall_lines(recall)
        if net.overflow:
            out += 'weights overflowed at sequence: %d\n' % net.overflow
        if net.runaway:
            out += 'runaway at sequence: %d\n' % net.runaway
        if interrupted:
            out += 'interrupted at sequence %d\n' % net.stoppedIn
    # Stopped by Ctrl-C: 128 + SIGINT, as a shell reports it.
    return out, ''.join(m + '\n' for m in net.messages), 130 if interrupted else 0


def recall_lines(r):
    """The summary's lines of a recall score."""
    return ('recall error: %s\nrecall error cued: %s\nrecall errors: %s\nrecall winners: %s\nrun winners: %s\n'
            'recall chain: %s\nrecall identified: %d of %d\n'
            % (f64_text(r['error']), f64_text(r['cued']), ' '.join(f64_text(e) for e in r['errors']),
               ' '.join(str(w) for w in r['winners']), ' '.join(str(w) for w in r['run_winners']),
               'intact' if r['chain'] is None else 'broken at step %d' % r['chain'], r['identified_count'],
               r['cued_steps']))


CURVE_HEADER = 'sequence,recall_error,recall_error_cued,identified,chain_broken_at\n'


def curve_text(curve):
    """The learning curve's CSV."""
    return CURVE_HEADER + ''.join('%d,%s,%s,%d,%s\n' % (done, f64_text(r['error']), f64_text(r['cued']),
                                                       r['identified_count'], '' if r['chain'] is None else r['chain'])
                                  for done, r in curve)


def main():
    argv, stop_after = sys.argv[1:], None
    if len(argv) >= 2 and argv[0] == '--stop-after':
        stop_after, argv = int(argv[1]), argv[2:]
    out, err, status = batch(argv, '.', stop_after)
    sys.stdout.write(out)
    sys.stderr.write(err)
    return status


if __name__ == '__main__':
    sys.exit(main())
