// SPDX-License-Identifier: MIT
// Texts a run shows for each entry at fixed places of the screen (a counter,
// the line being examined), put only when the terminal would show them.
//
// Each place is a Slot. While the backend has no frame due, a slot keeps its
// latest text (or number) instead of putting it; once a frame is due, and
// whenever the screen is to be looked at otherwise (catch_up), the slots that
// are behind put their latest texts in the order they came, together, before
// anything else reaches the screen. The screen then holds what putting every
// text at once would have left there, the cursor included, provided that what
// an earlier text of a slot covered is covered again by its latest text or by
// a later text of another slot (a row is blanked before its text is put).
// Where a frame is always due, as in tests, every text is put at once, as
// with Console::put_text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace zortools {

class LiveTexts {
  public:
    // How a slot makes the text of a number from its pattern.
    using NumberFormat = void (*)(std::string& out, std::string_view pattern, int64_t n);

    class Slot {
      public:
        // The text, as put_text(row, column, text, end) would put it; the
        // text is kept (up to a row's width) while it waits.
        void put(int column, std::string_view text);
        void put(std::string_view text) { put(column_, text); }
        // A text that lives as long as the slot: kept by reference.
        void put_lasting(int column, std::string_view text);
        void put_lasting(std::string_view text) { put_lasting(column_, text); }
        // The slot's pattern with n in it, as its format makes the text.
        void put_number(int64_t n);

      private:
        friend class LiveTexts;
        enum class Kind { TEXT, LASTING, NUMBER };
        void keep(Kind kind);
        // Puts what the kind says, after the slots behind.
        void put_now(Kind kind, int column, std::string_view text);
        void show();

        LiveTexts* owner_ = nullptr;
        int row_ = 1;
        int column_ = 1;
        LineEnd end_ = LineEnd::WITHOUT;
        std::string_view pattern_;  // for numbers
        NumberFormat format_ = nullptr;
        Kind kind_ = Kind::TEXT;
        bool behind_ = false;
        uint64_t order_ = 0;  // when its latest text came
        Colours colours_{};
        std::string_view lasting_;
        int64_t number_ = 0;
        size_t length_ = 0;
        std::array<char, SCREEN_COLUMNS> text_{};
    };

    // "Checking entry: ######" with 12 gives "Checking entry:     12".
    static void six_columns(std::string& out, std::string_view pattern, int64_t n);

    explicit LiveTexts(Console& console) : console_(console) {}
    LiveTexts(const LiveTexts&) = delete;
    LiveTexts& operator=(const LiveTexts&) = delete;

    // A slot at a row and column, its texts put with or without a line end;
    // for numbers, the pattern and how the number goes into it (the pattern
    // must live as long as the slot). Slots live as long as this.
    Slot& slot(int row, int column, LineEnd end = LineEnd::WITHOUT, std::string_view pattern = {},
               NumberFormat format = six_columns);

    // Whether texts put now are put at once: as the terminal had it at the
    // last look.
    bool due() const { return due_; }

    // Looks whether the terminal has a frame due, and when it has, the
    // slots catch up; the texts put until the next look are put at once, or
    // kept, as it found. Between two looks nothing else may reach the screen
    // or look at it (a run calls this before each entry, before its poll).
    void look();

    // The slots that are behind put their latest texts now, together.
    void catch_up();

  private:
    void catch_up_held();

    Console& console_;
    std::vector<Slot*> slots_;
    std::vector<std::unique_ptr<Slot>> owned_;
    uint64_t next_order_ = 0;
    bool due_ = true;
    size_t behind_ = 0;  // how many slots are
    std::string number_text_;
};

}  // namespace zortools
