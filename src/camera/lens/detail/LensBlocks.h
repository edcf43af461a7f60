/*
 * Lets lens code written over a math type M run on n vectors at once by passing Blocks<Isa, n> as
 * M. Points or values are loaded into a V, computed on with the overloaded operators, compared
 * into a Mask, and stored back in their order in memory. The binary operators reach zip or
 * compare, which expand the index pack 0 to n - 1 into one braced list of per-vector results; the
 * named functions expand a pack of their own. Instruction sets with their own mask type take a
 * separate branch wherever a mask is made, tested or used to choose. Nothing here keeps state.
 */
#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>

#include <cstddef>
#include <utility>

// n vectors of an instruction set taken as one value of the lens arithmetic (see
// LensArithmetic.h): each operation is issued for the first vector, then the second, and so
// on, so that n independent chains of the batch reach the processor interleaved instruction by
// instruction and the multiplies of one overlap the division or square root of another. Each
// lane gets exactly the operations it would get alone, so the bits are the single point's.
namespace orbitview::detail {
namespace {

namespace blocks {

// The k-th vector of a value of n vectors; a number is the same for every vector.
template <std::size_t k, class W>
requires requires(const W& w) { w.v[k]; }
// The constraint drops this overload for a plain double, which has no member v, and so leaves it
// to the one below. A reference is returned, so no vector is copied.
ORBITVIEW_LENS_INLINE const auto& vectorOf(const W& w) { return w.v[k]; }
// The number stays a double and the operation mixes it with the vector: 1.0 + {v0, v1} becomes
// {1.0 + v0, 1.0 + v1}.
template <std::size_t k>
ORBITVIEW_LENS_INLINE double vectorOf(double x) {
    return x;
}

// Wraps an operator in a type so that zip can take it as a template argument. The operand types
// stay open because either side may be a double, and because masks pass through here as well as
// vectors.
#define ORBITVIEW_BLOCKS_OPERATION(Name, op)                           \
    struct Name {                                                      \
        template <class A, class B>                                    \
        ORBITVIEW_LENS_INLINE static auto of(const A& a, const B& b) { \
            return a op b;                                             \
        }                                                              \
    };
ORBITVIEW_BLOCKS_OPERATION(Plus, +)
ORBITVIEW_BLOCKS_OPERATION(Minus, -)
ORBITVIEW_BLOCKS_OPERATION(Times, *)
ORBITVIEW_BLOCKS_OPERATION(Over, /)
ORBITVIEW_BLOCKS_OPERATION(And, &)
ORBITVIEW_BLOCKS_OPERATION(Or, |)
ORBITVIEW_BLOCKS_OPERATION(Xor, ^)
#undef ORBITVIEW_BLOCKS_OPERATION

// An instruction set whose comparisons have masks of their own (see Avx512.h).
template <class Isa>
concept NativeMasks = requires {
    typename Isa::NativeMask;
};

// A comparison, into the instruction set's own masks where it has them.
#define ORBITVIEW_BLOCKS_COMPARISON(Name, op, native)                                              \
    struct Name {                                                                                  \
        template <class Isa>                                                                       \
        ORBITVIEW_LENS_INLINE static auto of(const typename Isa::V& a, const typename Isa::V& b) { \
            if constexpr (NativeMasks<Isa>) {                                                      \
                return Isa::native(a, b);                                                          \
            } else {                                                                               \
                return a op b;                                                                     \
            }                                                                                      \
        }                                                                                          \
    };
// The last argument names a static function of the instruction set. It is looked up only where
// NativeMasks holds, so a set without masks of its own need not have these six.
ORBITVIEW_BLOCKS_COMPARISON(Less, <, less)
ORBITVIEW_BLOCKS_COMPARISON(Greater, >, greater)
ORBITVIEW_BLOCKS_COMPARISON(LessOrEqual, <=, lessOrEqual)
ORBITVIEW_BLOCKS_COMPARISON(GreaterOrEqual, >=, greaterOrEqual)
ORBITVIEW_BLOCKS_COMPARISON(Equal, ==, equal)
ORBITVIEW_BLOCKS_COMPARISON(NotEqual, !=, notEqual)
#undef ORBITVIEW_BLOCKS_COMPARISON

// The k-th vector of a value of n vectors as a vector; a number made one.
template <class Isa, std::size_t k, class W>
ORBITVIEW_LENS_INLINE typename Isa::V laneOf(const W& w) {
    // Unlike vectorOf, this has to give a vector even for a number, since the comparisons take two
    // Isa::V.
    if constexpr (requires { w.v[k]; }) {
        return w.v[k];
    } else {
        return Isa::splat(w);
    }
}

// Isa is passed explicitly because it cannot be deduced from a parameter of type Isa::V.
template <class Isa, class Result, class Comparison, class A, class B, std::size_t... k>
ORBITVIEW_LENS_INLINE Result compare(const A& a, const B& b, std::index_sequence<k...>) {
    // The outer braces open Result and the inner ones its array v. For n = 2, a < b gives {{a0 <
    // b0, a1 < b1}}, evaluated from left to right.
    return Result{{Comparison::template of<Isa>(laneOf<Isa, k>(a), laneOf<Isa, k>(b))...}};
}

template <class Result, class Operation, class A, class B, std::size_t... k>
ORBITVIEW_LENS_INLINE Result zip(const A& a, const B& b, std::index_sequence<k...>) {
    // bool & bool is an int where the vectors are single numbers.
    using Vector = typename Result::Vector;
    // Without the cast that int would have to narrow to bool, which a braced list rejects.
    return Result{{static_cast<Vector>(Operation::of(vectorOf<k>(a), vectorOf<k>(b)))...}};
}

}  // namespace blocks

// n must be at least 1: v[n] needs an element, and the fold over | in any has no value for an
// empty pack.
template <class Isa, std::size_t n>
struct Blocks {
    using Lane = typename Isa::V;
    using LaneMask = decltype(blocks::Less::of<Isa>(Lane{}, Lane{}));
    using Index = std::make_index_sequence<n>;
    // Points in one V: four vectors of 8 lanes make 32. Loops step by this, so their length has to
    // be a multiple of it or they need a tail; LensBlockLoop's chunk of 24 * Isa::width divides
    // evenly for n of 1, 2, 3, 4 and 6.
    static constexpr std::size_t width = n * Isa::width;

// As friends defined inside Mask and V, these are found through their operands, and a double can
// stand on the left.
#define ORBITVIEW_BLOCKS_OPERATOR(Result, Left, Right, op, Operation)                \
    friend ORBITVIEW_LENS_INLINE Result operator op(const Left& a, const Right& b) { \
        return blocks::zip<Result, blocks::Operation>(a, b, Index{});                \
    }
#define ORBITVIEW_BLOCKS_ALL_FORMS(Result, Self, op, Operation)    \
    ORBITVIEW_BLOCKS_OPERATOR(Result, Self, Self, op, Operation)   \
    ORBITVIEW_BLOCKS_OPERATOR(Result, Self, double, op, Operation) \
    ORBITVIEW_BLOCKS_OPERATOR(Result, double, Self, op, Operation)
#define ORBITVIEW_BLOCKS_COMPARE(Left, Right, op, Comparison)                      \
    friend ORBITVIEW_LENS_INLINE Mask operator op(const Left& a, const Right& b) { \
        return blocks::compare<Isa, Mask, blocks::Comparison>(a, b, Index{});      \
    }
#define ORBITVIEW_BLOCKS_ALL_COMPARISONS(op, Comparison) \
    ORBITVIEW_BLOCKS_COMPARE(V, V, op, Comparison)       \
    ORBITVIEW_BLOCKS_COMPARE(V, double, op, Comparison)  \
    ORBITVIEW_BLOCKS_COMPARE(double, V, op, Comparison)

    // Declared before V, whose comparisons name it as their result. The n masks stay apart so that
    // select can apply each to its own vector; only any joins them.
    struct Mask {
        using Vector = LaneMask;
        Vector v[n];
        ORBITVIEW_BLOCKS_OPERATOR(Mask, Mask, Mask, &, And)
        ORBITVIEW_BLOCKS_OPERATOR(Mask, Mask, Mask, |, Or)
        ORBITVIEW_BLOCKS_OPERATOR(Mask, Mask, Mask, ^, Xor)
    };

    // An aggregate with no initialiser: a V declared without a value holds indeterminate lanes
    // until load or an assignment fills it. There are no compound assignments, so code over M
    // writes r = r - d.
    struct V {
        using Vector = Lane;
        Vector v[n];
        ORBITVIEW_BLOCKS_ALL_FORMS(V, V, +, Plus)
        ORBITVIEW_BLOCKS_ALL_FORMS(V, V, -, Minus)
        ORBITVIEW_BLOCKS_ALL_FORMS(V, V, *, Times)
        ORBITVIEW_BLOCKS_ALL_FORMS(V, V, /, Over)
        ORBITVIEW_BLOCKS_ALL_COMPARISONS(<, Less)
        ORBITVIEW_BLOCKS_ALL_COMPARISONS(>, Greater)
        ORBITVIEW_BLOCKS_ALL_COMPARISONS(<=, LessOrEqual)
        ORBITVIEW_BLOCKS_ALL_COMPARISONS(>=, GreaterOrEqual)
        ORBITVIEW_BLOCKS_ALL_COMPARISONS(==, Equal)
        ORBITVIEW_BLOCKS_ALL_COMPARISONS(!=, NotEqual)
        friend ORBITVIEW_LENS_INLINE V operator-(const V& a) { return negated(a, Index{}); }
        template <std::size_t... k>
        ORBITVIEW_LENS_INLINE static V negated(const V& a, std::index_sequence<k...>) {
            // A true negation rather than 0.0 - a, which would turn a lane of +0.0 into +0.0
            // instead of -0.0.
            return V{{-a.v[k]...}};
        }
    };
#undef ORBITVIEW_BLOCKS_ALL_COMPARISONS
#undef ORBITVIEW_BLOCKS_COMPARE
#undef ORBITVIEW_BLOCKS_ALL_FORMS
#undef ORBITVIEW_BLOCKS_OPERATOR

    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static V splat(double value, std::index_sequence<k...>) {
        // k is named only to give the expansion a pack; the cast to void discards its value.
        return V{{(static_cast<void>(k), Isa::splat(value))...}};
    }
    // Callers use this form. Passing Index{} lets the overload above deduce k, and the other pairs
    // below work the same way.
    ORBITVIEW_LENS_INLINE static V splat(double value) { return splat(value, Index{}); }

    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static V sqrt(const V& a, std::index_sequence<k...>) {
        return V{{Isa::sqrt(a.v[k])...}};
    }
    ORBITVIEW_LENS_INLINE static V sqrt(const V& a) { return sqrt(a, Index{}); }

    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static V abs(const V& a, std::index_sequence<k...>) {
        return V{{Isa::abs(a.v[k])...}};
    }
    ORBITVIEW_LENS_INLINE static V abs(const V& a) { return abs(a, Index{}); }

    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static Mask signBit(const V& a, std::index_sequence<k...>) {
        // The result has to be a LaneMask, so a set with its own masks answers through a function
        // of another name.
        if constexpr (blocks::NativeMasks<Isa>) {
            return Mask{{Isa::signBitOf(a.v[k])...}};
        } else {
            return Mask{{Isa::signBit(a.v[k])...}};
        }
    }
    ORBITVIEW_LENS_INLINE static Mask signBit(const V& a) { return signBit(a, Index{}); }

    // The instruction set's one comparison of a range, where it has its own masks.
    template <std::size_t... k>
    requires blocks::NativeMasks<Isa> ORBITVIEW_LENS_INLINE static Mask outsideRange(
        const V& s, double low, double high, std::index_sequence<k...>) {
        return Mask{{Isa::outsideRangeOf(s.v[k], low, high)...}};
    }
    // Absent for instruction sets without their own masks, so generic code must check for it
    // before calling it.
    ORBITVIEW_LENS_INLINE static Mask outsideRange(const V& s, double low,
                                                   double high) requires blocks::NativeMasks<Isa> {
        return outsideRange(s, low, high, Index{});
    }

    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static bool any(const Mask& m, std::index_sequence<k...>) {
        // The blocks' masks joined, then one test and one branch.
        if constexpr (blocks::NativeMasks<Isa>) {
            // With three blocks whose masks are 0, 4 and 0, the join is 4, so the answer is true;
            // it is false only when no lane of any block is set.
            return (m.v[k] | ...) != 0;
        } else {
            return Isa::any((m.v[k] | ...));
        }
    }
    ORBITVIEW_LENS_INLINE static bool any(const Mask& m) { return any(m, Index{}); }

    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static V select(const Mask& m, const V& a, const V& b,
                                          std::index_sequence<k...>) {
        // Both a and b have been computed for every lane by now, so this chooses between results
        // and skips no work.
        if constexpr (blocks::NativeMasks<Isa>) {
            return V{{Isa::choose(m.v[k], a.v[k], b.v[k])...}};
        } else {
            // On single numbers this is the ordinary conditional; on vectors it picks lane by
            // lane, a where the mask is set and b elsewhere.
            return V{{(m.v[k] ? a.v[k] : b.v[k])...}};
        }
    }
    ORBITVIEW_LENS_INLINE static V select(const Mask& m, const V& a, const V& b) {
        return select(m, a, b, Index{});
    }

    // n blocks of Isa::width points, one after the other.
    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static void load(const double* p, V& x, V& y, V& z,
                                           std::index_sequence<k...>) {
        (Isa::load(p + 3 * Isa::width * k, x.v[k], y.v[k], z.v[k]), ...);
    }
    // Reads 3 * width doubles, the points lying packed as x, y, z. With Isa::width 4, block 1
    // starts at double 12, which is point 4.
    ORBITVIEW_LENS_INLINE static void load(const double* p, V& x, V& y, V& z) {
        load(p, x, y, z, Index{});
    }
    template <std::size_t... k>
    ORBITVIEW_LENS_INLINE static V loadValues(const double* p, std::index_sequence<k...>) {
        return V{{Isa::loadValues(p + Isa::width * k)...}};
    }
    // Here p holds one coordinate per point, so blocks lie Isa::width doubles apart, not three
    // times that.
    ORBITVIEW_LENS_INLINE static V loadValues(const double* p) { return loadValues(p, Index{}); }
    template <bool streaming, std::size_t... k>
    ORBITVIEW_LENS_INLINE static void store(double* to, const V& value, std::index_sequence<k...>) {
        (Isa::template store<streaming>(to + Isa::width * k, value.v[k]), ...);
    }
    // Writes all width doubles with no partial form, so the destination needs room for them;
    // LensBlockLoop sends a padded last chunk to a buffer for this reason.
    template <bool streaming>
    ORBITVIEW_LENS_INLINE static void store(double* to, const V& value) {
        store<streaming>(to, value, Index{});
    }
};

}  // namespace
}  // namespace orbitview::detail
