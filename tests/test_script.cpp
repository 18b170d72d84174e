// The demo's replay-script reader: what each line becomes, and which lines
// are refused with which message, before anything is replayed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "script.h"

namespace {

script::Parsed parseText(const std::string &text) {
    std::istringstream in(text);
    return script::parse(in, "t.script");
}

TEST(ScriptReader, TurnsEachLineIntoItsEvent) {
    using script::Event;
    struct Case {
        const char *line;
        Event::Kind kind;
        int x, y, button, code;
        const char *path;
    } const cases[] = {
        {"click 12 34", Event::CLICK, 12, 34, script::LEFT_BUTTON, 0, ""},
        {"click 0 479 right", Event::CLICK, 0, 479, script::RIGHT_BUTTON, 0, ""},
        {"  click\t-3  7   middle  ", Event::CLICK, -3, 7, script::MIDDLE_BUTTON, 0, ""},
        {"click 5 6 left\r", Event::CLICK, 5, 6, script::LEFT_BUTTON, 0, ""},
        {"key t", Event::KEY, 0, 0, 0, 't', ""},
        {"key +", Event::KEY, 0, 0, 0, '+', ""},
        {"key #", Event::KEY, 0, 0, 0, '#', ""},
        {"key space", Event::KEY, 0, 0, 0, ' ', ""},
        {"special left", Event::SPECIAL, 0, 0, 0, script::KEY_LEFT, ""},
        {"special up", Event::SPECIAL, 0, 0, 0, script::KEY_UP, ""},
        {"special right", Event::SPECIAL, 0, 0, 0, script::KEY_RIGHT, ""},
        {"special down", Event::SPECIAL, 0, 0, 0, script::KEY_DOWN, ""},
        {"special pageup", Event::SPECIAL, 0, 0, 0, script::KEY_PAGE_UP, ""},
        {"special pagedown", Event::SPECIAL, 0, 0, 0, script::KEY_PAGE_DOWN, ""},
        {"shot a.png", Event::SHOT, 0, 0, 0, 0, "a.png"},
        {"shot /tmp/b.png", Event::SHOT, 0, 0, 0, 0, "/tmp/b.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const script::Parsed p = parseText(c.line);
        ASSERT_TRUE(p.errors.empty()) << p.errors[0];
        ASSERT_EQ(p.events.size(), 1u);
        const Event &e = p.events[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.line, 1);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.button, c.button);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.path, c.path);
    }
}

TEST(ScriptReader, SkipsBlankAndCommentLinesButCountsThem) {
    const script::Parsed p = parseText("# a tour\n\n   \n  # indented\nkey a\n\nclick 1 2\n");
    ASSERT_TRUE(p.errors.empty());
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[0].line, 5);
    EXPECT_EQ(p.events[1].line, 7);
}

TEST(ScriptReader, RefusesBadLinesWithNameLineAndReason) {
    struct Case {
        const char *line;
        const char *error;
    } const cases[] = {
        {"jump 1 2", "t.script:1: unknown command 'jump' (click, key, special or shot)"},
        {"Click 1 2", "t.script:1: unknown command 'Click' (click, key, special or shot)"},
        {"click", "t.script:1: click needs X and Y"},
        {"click 10", "t.script:1: click needs X and Y"},
        {"click ten 10", "t.script:1: X 'ten' is not a whole number"},
        {"click 10 1.5", "t.script:1: Y '1.5' is not a whole number"},
        {"click 10 99999999999", "t.script:1: Y '99999999999' is not a whole number"},
        {"click 1 2 left 4", "t.script:1: click takes X Y and a button, nothing more"},
        {"click 1 2 3", "t.script:1: unknown button '3' (left, right or middle)"},
        {"click 1 2 up", "t.script:1: unknown button 'up' (left, right or middle)"},
        {"key", "t.script:1: key takes one character, or space"},
        {"key a b", "t.script:1: key takes one character, or space"},
        {"key enter", "t.script:1: unknown key name 'enter' (one character, or space)"},
        {"special home",
         "t.script:1: unknown special key 'home' (left, up, right, down, pageup, pagedown)"},
        {"special", "t.script:1: special takes one key name"},
        {"shot", "t.script:1: shot takes one file name"},
        {"shot a.png b.png", "t.script:1: shot takes one file name"},
        {"shot a.jpg", "t.script:1: shot file 'a.jpg' must be a name ending in .png"},
        {"shot dir/.png", "t.script:1: shot file 'dir/.png' must be a name ending in .png"},
        // The reason after these comes from the system.
        {"shot no-such-dir/a.png", "t.script:1: cannot create a file in directory 'no-such-dir': "},
        {"shot /proc/a.png", "t.script:1: cannot create a file in directory '/proc': "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const script::Parsed p = parseText(c.line);
        ASSERT_EQ(p.errors.size(), 1u);
        const std::string expected = c.error;
        if (expected.back() == ' ') {
            EXPECT_EQ(p.errors[0].substr(0, expected.size()), expected);
        } else {
            EXPECT_EQ(p.errors[0], expected);
        }
        EXPECT_TRUE(p.events.empty());
    }
}

TEST(ScriptReader, ReportsEveryBadLineAndKeepsNoEventOfABadScript) {
    const script::Parsed p = parseText("key a\nkey xy\nclick 1 2\n\nspecial f1\nshot a.png\n");
    ASSERT_EQ(p.errors.size(), 2u);
    EXPECT_EQ(p.errors[0].rfind("t.script:2: ", 0), 0u) << p.errors[0];
    EXPECT_EQ(p.errors[1].rfind("t.script:5: ", 0), 0u) << p.errors[1];
    EXPECT_TRUE(p.events.empty());
}

} // namespace
