// SPDX-License-Identifier: MIT
#include "console/live_texts.h"

#include <algorithm>
#include <cstring>

#include "console/numbers.h"

namespace zortools {

void LiveTexts::six_columns(std::string& out, std::string_view pattern, int64_t n) {
    six_column_text(out, pattern, n);
}

LiveTexts::Slot& LiveTexts::slot(int row, int column, LineEnd end, std::string_view pattern,
                                 NumberFormat format) {
    // Each Slot has its own allocation, so the reference returned here and the pointers in slots_
    // stay valid when owned_ grows.
    owned_.push_back(std::make_unique<Slot>());
    Slot& s = *owned_.back();
    s.owner_ = this;
    s.row_ = row;
    s.column_ = column;
    s.end_ = end;
    s.pattern_ = pattern;
    s.format_ = format;
    slots_.push_back(&s);
    return s;
}

void LiveTexts::look() {
    due_ = console_.frame_due();
    if (due_) catch_up();
}

void LiveTexts::catch_up() {
    if (behind_ == 0) return;
    console_.hold();
    catch_up_held();
    console_.release();
}

// For callers that have already called hold(): catch_up and put_now both wrap it in their own hold
// and release.
void LiveTexts::catch_up_held() {
    if (behind_ == 0) return;
    std::vector<Slot*> waiting;
    for (Slot* s : slots_) {
        if (s->behind_) waiting.push_back(s);
    }
    // slots_ is in the order of creation, so the waiting ones are sorted by when their latest text
    // came.
    std::sort(waiting.begin(), waiting.end(),
              [](const Slot* a, const Slot* b) { return a->order_ < b->order_; });
    for (Slot* s : waiting) {
        s->behind_ = false;
        s->show();
    }
    behind_ = 0;
}

void LiveTexts::Slot::keep(Kind kind) {
    kind_ = kind;
    // The colours are taken now, as the program may set others before show() runs.
    colours_ = owner_->console_.colours();
    // A slot already behind gets a new number too and moves to the end: texts for A, B and A again
    // are put as B, then A.
    order_ = ++owner_->next_order_;
    // behind_ of the owner counts slots, not texts, so a second text for a waiting slot must not
    // raise it.
    if (!behind_) {
        behind_ = true;
        ++owner_->behind_;
    }
}

void LiveTexts::Slot::put_now(Kind kind, int column, std::string_view text) {
    Console& console = owner_->console_;
    // Not behind any more: this text replaces what it kept.
    if (behind_) {
        // This comes before the catch-up, which would otherwise put the old text as well. If this
        // was the only slot behind, the count is now 0 and the short way below is taken.
        behind_ = false;
        --owner_->behind_;
    }
    column_ = column;
    if (kind == Kind::NUMBER) {
        // A number gets here only when due() is true, and then no slot is behind, as look() has
        // caught up. So no show() can overwrite the shared number_text_ before it is put.
        format_(owner_->number_text_, pattern_, number_);
        text = owner_->number_text_;
    }
    if (owner_->behind_ == 0) {
        console.put_text(row_, column, text, end_);
        return;
    }
    console.hold();
    owner_->catch_up_held();
    console.put_text(row_, column, text, end_);
    console.release();
}

void LiveTexts::Slot::put(int column, std::string_view text) {
    // A text of 80 characters can be kept; one of 81 does not fit in text_ and goes out at once,
    // frame due or not.
    if (owner_->due() || text.size() > text_.size()) {
        put_now(Kind::TEXT, column, text);
        return;
    }
    column_ = column;
    length_ = text.size();
    std::memcpy(text_.data(), text.data(), length_);
    keep(Kind::TEXT);
}

void LiveTexts::Slot::put_lasting(int column, std::string_view text) {
    if (owner_->due()) {
        put_now(Kind::LASTING, column, text);
        return;
    }
    column_ = column;
    lasting_ = text;
    keep(Kind::LASTING);
}

void LiveTexts::Slot::put_number(int64_t n) {
    // Stored before the test because put_now reads number_, not its text argument, for this kind.
    number_ = n;
    if (owner_->due()) {
        put_now(Kind::NUMBER, column_, {});
        return;
    }
    keep(Kind::NUMBER);
}

void LiveTexts::Slot::show() {
    Console& console = owner_->console_;
    const Colours current = console.colours();
    console.set_colours(colours_);
    switch (kind_) {
        case Kind::TEXT:
            console.put_text(row_, column_, std::string_view(text_.data(), length_), end_);
            break;
        case Kind::LASTING:
            console.put_text(row_, column_, lasting_, end_);
            break;
        case Kind::NUMBER:
            format_(owner_->number_text_, pattern_, number_);
            console.put_text(row_, column_, owner_->number_text_, end_);
            break;
    }
    console.set_colours(current);
}

}  // namespace zortools
