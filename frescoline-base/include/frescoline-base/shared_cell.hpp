/*
 * Every copy of a SharedCell points through one shared_ptr at the same Box, which holds the value,
 * a count of live readers and a writer flag. borrow and try_borrow hand out a Ref that adds a
 * reader and removes it when destroyed. borrow_mut and try_borrow_mut hand out a RefMut that sets
 * the writer flag until it goes. On a conflict, the plain borrows call fatal while the try forms
 * answer nullopt, and any borrow of an empty cell is fatal.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "frescoline-base/fatal.hpp"

namespace fl {

// A reference-counted, single-threaded cell with a run-time borrow check:
// any number of readers or one writer at a time. A conflicting borrow() or
// borrow_mut() is a bug and stops the program; try_borrow_mut() lets a
// callback answer "busy" instead of waiting.
template <typename T>
class SharedCell {
    // The value and its borrow counts live in one Box, so borrows taken through any copy of the
    // cell check against each other.
    struct Box {
        template <typename... A>
        explicit Box(A&&... a) : value(std::forward<A>(a)...) {}
        T value;
        int32_t readers = 0;
        bool writer = false;
    };

public:
    class Ref {
    public:
        // A moved-from Ref has a null box, so its destructor releases nothing and the reader is
        // counted once.
        Ref(Ref&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        Ref& operator=(Ref&&) = delete;
        ~Ref() {
            if (box_) --box_->readers;
        }
        const T& operator*() const { return box_->value; }
        const T* operator->() const { return &box_->value; }
        const T& get() const { return box_->value; }

    private:
        friend class SharedCell;
        // Only this constructor raises the count, and borrow and try_borrow reach it only after
        // checking that no writer holds the box.
        explicit Ref(Box* b) : box_(b) { ++box_->readers; }
        Box* box_;
    };

    class RefMut {
    public:
        RefMut(RefMut&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        RefMut& operator=(RefMut&&) = delete;
        ~RefMut() {
            // Clearing the flag is enough, because borrow_mut admits a writer only when no writer
            // and no reader is present.
            if (box_) box_->writer = false;
        }
        T& operator*() const { return box_->value; }
        T* operator->() const { return &box_->value; }
        T& get() const { return box_->value; }

    private:
        friend class SharedCell;
        explicit RefMut(Box* b) : box_(b) { box_->writer = true; }
        Box* box_;
    };

    template <typename... A>
    static SharedCell make(A&&... args) {
        SharedCell c;
        // A default-constructed cell has no Box, and only make gives it one.
        c.box_ = std::make_shared<Box>(std::forward<A>(args)...);
        return c;
    }

    SharedCell() = default;

    bool empty() const { return !box_; }
    explicit operator bool() const { return static_cast<bool>(box_); }
    long use_count() const { return box_.use_count(); }
    // Compares Box pointers, so copies of one cell match, but two cells holding equal values do
    // not.
    bool same_as(const SharedCell& o) const { return box_ == o.box_; }

    bool is_borrowed() const { return box_ && (box_->writer || box_->readers > 0); }
    bool is_borrowed_mut() const { return box_ && box_->writer; }

    Ref borrow() const {
        check();
        if (box_->writer) fatal("SharedCell: already borrowed for writing");
        return Ref(box_.get());
    }
    RefMut borrow_mut() const {
        check();
        if (box_->writer || box_->readers > 0) fatal("SharedCell: already borrowed");
        return RefMut(box_.get());
    }
    std::optional<Ref> try_borrow() const {
        check();
        if (box_->writer) return std::nullopt;
        return Ref(box_.get());
    }
    std::optional<RefMut> try_borrow_mut() const {
        check();
        if (box_->writer || box_->readers > 0) return std::nullopt;
        return RefMut(box_.get());
    }

private:
    void check() const {
        if (!box_) fatal("SharedCell: empty cell");
    }
    std::shared_ptr<Box> box_;
};

}  // namespace fl
