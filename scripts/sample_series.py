#!/usr/bin/env python3
# The coefficients of the vector sine and cosine (figure/samples_simd_kernel.h) and the bounds of
# their errors, computed in exact rational arithmetic: the Taylor series of sin to r^15 and cos to
# r^16, shortened by Chebyshev economization on |r| <= 0.79, each coefficient rounded to double.
from fractions import Fraction as F
import math
from math import factorial

RHO = F(79, 100)
U = F(1, 2**53)


def chebyshev(n):
    # T_n's coefficients, lowest degree first.
    a, b = [F(1)], [F(0), F(1)]
    if n == 0:
        return a
    for _ in range(n - 1):
        c = [F(0)] + [2 * x for x in b]
        for i, x in enumerate(a):
            c[i] -= x
        a, b = b, c
    return b


def economize(p, n):
    # p (lowest degree first) without its degree-n term: p - p[n] rho^n T_n(r / rho) / 2^(n-1).
    # Returns the new coefficients and the bound |p[n]| rho^n / 2^(n-1) of what was dropped.
    t = chebyshev(n)
    scale = p[n] * RHO**n / 2 ** (n - 1)
    q = list(p)
    for j, c in enumerate(t):
        q[j] -= scale * c / RHO**j
    assert q[n] == 0
    return q[:n], abs(scale)


def rn(x):
    # x rounded to the nearest double, as a Fraction.
    return F(float(x))


def log2(x):
    return math.log2(float(x))


def main():
    sin = [F(0)] * 16
    for j in range(1, 16, 2):
        sin[j] = F((-1) ** (j // 2), factorial(j))
    cos = [F(0)] * 17
    for j in range(0, 17, 2):
        cos[j] = F((-1) ** (j // 2), factorial(j))

    # Sine: economize r^15. T_15 is odd and |T_15(x)| <= 15 |x| on [-1, 1], so what is dropped is
    # at most |a15| rho^15 / 2^14 absolutely and |a15| rho^14 15 / 2^14 relatively to |r|.
    s13, drop15 = economize(sin, 15)
    sinDropRel = drop15 * 15 / RHO
    sc = [rn(x) for x in s13]
    assert sc[1] == 1 and all(sc[j] == 0 for j in range(0, 14, 2))
    # Its tail past r^15 (alternating, decreasing): rho^17/17! absolutely, rho^16/17! relatively.
    sinTailRel = RHO**16 / factorial(17)
    sinCoefRel = sum(abs(sc[j] - s13[j]) * RHO ** (j - 1) for j in range(1, 14, 2))
    sinApproxRel = sinTailRel + sinDropRel + sinCoefRel

    # Cosine: economize r^16, then r^14.
    c14, drop16 = economize(cos, 16)
    c12, drop14 = economize(c14, 14)
    cc = [rn(x) for x in c12]
    assert cc[0] == 1 and all(cc[j] == 0 for j in range(1, 13, 2))
    cosTail = RHO**18 / factorial(18)
    cosCoef = sum(abs(cc[j] - c12[j]) * RHO**j for j in range(0, 13, 2))
    cosApprox = cosTail + drop16 + drop14 + cosCoef

    z = RHO**2

    def horner(coefs, fma):
        # coefs highest first; returns (bound on |error| of the computed value at the computed z,
        # bound on |value|). z rounded: |z^ - z| <= u z.
        e, m = F(0), abs(coefs[0])
        for c in coefs[1:]:
            mNew = m * z + abs(c)
            top = mNew * (1 + 4 * U)
            e = z * (1 + U) * e + m * z * U + U * top + (0 if fma else U * m * z * (1 + U))
            m = mNew
        return e, m

    out = {}
    for fma in (True, False):
        # Sine: ps = c3 + c5 z + ... + c13 z^5; s = r + (r z) ps, relative to |r|.
        e, m = horner([sc[j] for j in range(13, 2, -2)], fma)
        rz = z * (1 + U) ** 2  # |r z^| rounded, over |r|
        sinEval = rz * e + z * m * 3 * U + U * (1 + z * m) * (1 + 4 * U) + (0 if fma else U * rz * m)
        # Cosine: pc = c2 + c4 z + ... + c12 z^5; c = 1 + z pc.
        e, m = horner([cc[j] for j in range(12, 1, -2)], fma)
        cosEval = z * (1 + U) * e + z * U * m + U * (1 + z * m) * (1 + 4 * U) + (0 if fma else U * z * m * 2)
        sinRelR = sinApproxRel + sinEval          # |s - sin r| / |r|
        cosAbs = cosApprox + cosEval              # |c - cos r|
        out[fma] = (sinRelR, cosAbs, sinEval, cosEval)

    print("sine coefficients (r^3 ... r^13):")
    for j in range(3, 14, 2):
        print("  %s" % float(sc[j]).hex())
    print("cosine coefficients (r^2 ... r^12):")
    for j in range(2, 13, 2):
        print("  %s" % float(cc[j]).hex())
    print("dropped: sine r^15 %.2f (relative %.2f), cosine r^16 %.2f, r^14 %.2f (log2)"
          % (log2(drop15), log2(sinDropRel), log2(drop16), log2(drop14)))
    print("coefficients rounded: sine %.2f relative, cosine %.2f; tails %.2f, %.2f"
          % (log2(sinCoefRel), log2(cosCoef), log2(sinTailRel), log2(cosTail)))
    for fma in (True, False):
        sinRelR, cosAbs, sinEval, cosEval = out[fma]
        print("%s: Horner's roundings: sine %.2f relative to r, cosine %.2f absolutely"
              % ("fused" if fma else "unfused", log2(sinEval), log2(cosEval)))
        # sin r >= 0.89 r on |r| <= 0.79, cos r >= 0.70.
        print("%s: sine %.2f relative to r (%.2f to sin r, %.2f absolutely), cosine %.2f absolutely"
              " (%.2f relatively)" % ("fused" if fma else "unfused", log2(sinRelR),
                                      log2(sinRelR / F(89, 100)), log2(sinRelR * RHO),
                                      log2(cosAbs), log2(cosAbs / F(70, 100))))
        assert sinRelR * RHO <= F(1, 2**51) and cosAbs <= F(1, 2**51)
        assert sinRelR / F(89, 100) <= F(1, 2**50) and cosAbs / F(70, 100) <= F(1, 2**50)
    print("within 2^-51 absolutely and 2^-50 relatively: yes")


main()
