/*
 * Measures how deeply elements nest in XML text without building a tree. A Scanner walks the text
 * once with a shared cursor, m_at. depth() acts at each '<' and hands off to a helper that moves
 * the cursor past one construct: a comment, CDATA, processing instruction, DOCTYPE, end tag or
 * start tag. Start tags raise the level and end tags lower it. The answer is the deepest level
 * seen, capped at limit + 1.
 */
#include "settings/xmlnesting.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

class Scanner {
public:
    Scanner(const char* text, std::size_t size)
        : m_text(text, size)
    {
    }

    // Returns limit + 1 as soon as the limit is passed, so a very deep text is not scanned to its
    // end. For "<a><b/></a>", <a> gives level 1 and leaves depth 1. <b/> gives level 2 but closes
    // at once, so depth stays 1. </a> brings depth back to 0, and the result is 2.
    int depth(int limit)
    {
        int depth = 0;
        int deepest = 0;
        while (m_at < m_text.size()) {
            if (m_text[m_at] != '<') {
                ++m_at;
                continue;
            }
            if (startsWith("<!--")) {
                skipPast("-->", m_at + 4);
            } else if (startsWith("<![CDATA[")) {
                skipPast("]]>", m_at + 9);
            } else if (startsWith("<?")) {
                skipPast("?>", m_at + 2);
            } else if (startsWith("<!DOCTYPE")) {
                if (!skipDoctype())
                    return deepest;
            } else if (startsWith("<!")) {
                return deepest; // the parser refuses the text here
            } else if (startsWith("</")) {
                // A stray end tag never pushes the level below zero, so later start tags still
                // count from the top.
                depth = std::max(0, depth - 1);
                skipPast(">", m_at + 2);
            } else {
                // An empty element is a level of the tree too, if one
                // that closes at once.
                const bool opens = skipStartTag();
                deepest = std::max(deepest, depth + 1);
                if (opens)
                    ++depth;
                if (deepest > limit)
                    return limit + 1;
            }
        }
        return deepest;
    }

private:
    bool startsWith(std::string_view prefix) const { return m_text.substr(m_at).starts_with(prefix); }

    void skipPast(std::string_view end, std::size_t from)
    {
        // Clamping from keeps find in range. An unterminated construct puts the cursor at the end,
        // which ends the scan.
        const std::size_t found = m_text.find(end, std::min(from, m_text.size()));
        m_at = found == std::string_view::npos ? m_text.size() : found + end.size();
    }

    // Moves past the start tag at m_at; true when it opens an element (it
    // does not end in "/>"). Quotes hide ">" as they do in attribute values.
    bool skipStartTag()
    {
        char quote = 0;
        for (std::size_t i = m_at + 1; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                m_at = i + 1;
                // i - 1 is never before m_at, the tag's own '<', so the index stays in range.
                return m_text[i - 1] != '/';
            }
        }
        // A start tag cut off by the end of the text still counts as opening an element.
        m_at = m_text.size();
        return true;
    }

    // The DOCTYPE with its internal subset, read as pugixml skips it; false
    // where pugixml gives up on it.
    bool skipDoctype()
    {
        int depth = 0;
        // This steps past "<!" only, so the word DOCTYPE is passed over one character at a time.
        // Each nested declaration such as "<!ELEMENT" adds a level that one '>' closes. The
        // DOCTYPE ends at a '>' found at level zero.
        m_at += 2;
        while (m_at < m_text.size()) {
            if (startsWith("<![")) {
                if (!skipIgnoreSection())
                    return false;
            } else if (startsWith("<!") && !startsWith("<!-")) {
                m_at += 2;
                ++depth;
            } else if (m_text[m_at] == '<' || m_text[m_at] == '"' || m_text[m_at] == '\'') {
                if (!skipPrimitive())
                    return false;
            } else if (m_text[m_at] == '>') {
                ++m_at;
                if (depth == 0)
                    return true;
                --depth;
            } else {
                ++m_at;
            }
        }
        return false;
    }

    bool skipIgnoreSection()
    {
        int depth = 0;
        // Conditional sections nest, so each "<![" needs its own "]]>". Text that ends before the
        // last one fails.
        m_at += 3;
        while (m_at < m_text.size()) {
            if (startsWith("<![")) {
                m_at += 3;
                ++depth;
            } else if (startsWith("]]>")) {
                m_at += 3;
                if (depth == 0)
                    return true;
                --depth;
            } else {
                ++m_at;
            }
        }
        return false;
    }

    bool skipPrimitive()
    {
        const std::size_t size = m_text.size();
        if (m_text[m_at] == '"' || m_text[m_at] == '\'') {
            const std::size_t end = m_text.find(m_text[m_at], m_at + 1);
            m_at = end == std::string_view::npos ? size : end + 1;
            return end != std::string_view::npos;
        }
        std::string_view end;
        std::size_t from = 0;
        if (startsWith("<?")) {
            end = "?>";
            from = m_at + 2;
        } else if (startsWith("<!--")) {
            end = "-->";
            from = m_at + 4;
        } else {
            // Any other '<' inside the DOCTYPE makes the whole DOCTYPE fail.
            return false;
        }
        const std::size_t found = m_text.find(end, from);
        m_at = found == std::string_view::npos ? size : found + end.size();
        return found != std::string_view::npos;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

int xmlNestingDepth(const char* text, std::size_t size, int limit) { return Scanner(text, size).depth(limit); }
