// SPDX-License-Identifier: GPL-3.0-or-later
#include "uimodel/DocumentTexts.h"

#include "app/Language.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <strings.h>

namespace {

// Walks an HTML text once from front to back, finding these block elements and passing the range
// of each one's content to a visitor. DocumentTexts collects the single-spaced contents, and
// TranslateDocument looks the same strings up and splices in what it finds. Both go through
// ForEachBlock, SingleSpaced and HasLetter, so the collected strings and the lookup keys stay
// equal; a change to one of these helpers changes the keys. No state is kept between calls.
const char* const kBlocks[] = {"title", "h1", "h2", "h3", "h4", "p", "li", "dt", "dd", "td", "th", "caption"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The block element whose start tag begins at text[at] ("<p>", "<TD class=x>"); nullptr if none.
const char* BlockAt(const std::string& text, size_t at) {
  if (text[at] != '<') return nullptr;
  for (const char* name : kBlocks) {
    const size_t n = strlen(name);
    // The size test leaves room for the character after the name, which is read next.
    if (at + 1 + n >= text.size() || strncasecmp(text.c_str() + at + 1, name, n) != 0) continue;
    const char next = text[at + 1 + n];
    // The character after the name must end it, so "<p" does not match "<pre>" and "<th" does not
    // match "<thead>".
    if (next == '>' || IsSpace(next)) return name;
  }
  return nullptr;
}

size_t FindNoCase(const std::string& text, const std::string& mark, size_t from) {
  // A mark longer than the remaining text ends the loop at once, giving npos.
  for (size_t i = from; i + mark.size() <= text.size(); ++i)
    if (strncasecmp(text.c_str() + i, mark.c_str(), mark.size()) == 0) return i;
  return std::string::npos;
}

// Whether text has a letter outside its tags and entities ("&middot;" alone is no text).
bool HasLetter(const std::string& text) {
  // An entity ends at ';' or at a space, so a bare "&" followed by a space hides no later letters.
  // Bytes from 0x80 up count as letters, which covers accented UTF-8 text.
  bool inTag = false, inEntity = false;
  for (char c : text) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag && c == '&') inEntity = true;
    else if (inEntity && (c == ';' || c == ' ')) inEntity = false;
    else if (!inTag && !inEntity && (isalpha(static_cast<unsigned char>(c)) || (c & 0x80))) return true;
  }
  return false;
}

// Calls visit(begin, end) for the content of every block, in order; the blocks' insides are not
// searched again. Skips <pre>, <style> and <script> wholly.
void ForEachBlock(const std::string& html, const std::function<void(size_t, size_t)>& visit) {
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string::npos) {
    for (const char* skipped : {"pre", "style", "script"}) {
      const size_t n = strlen(skipped);
      if (strncasecmp(html.c_str() + at + 1, skipped, n) == 0 &&
          (html[at + 1 + n] == '>' || IsSpace(html[at + 1 + n]))) {
        // Moves to the end tag of the skipped element; it is no block itself, so the loop below
        // steps over it. Without an end tag the rest of the document is skipped.
        const size_t end = FindNoCase(html, std::string("</") + skipped, at);
        at = end == std::string::npos ? html.size() : end;
        break;
      }
    }
    if (at >= html.size()) break;
    const char* block = BlockAt(html, at);
    const size_t close = html.find('>', at);
    if (!block || close == std::string::npos) {
      ++at;
      continue;
    }
    const size_t begin = close + 1;
    size_t end = FindNoCase(html, std::string("</") + block + ">", begin);
    // A block that is never closed reaches to the end of the document.
    if (end == std::string::npos) end = html.size();
    visit(begin, end);
    // Going on from the end tag, not from begin, is what keeps blocks inside this one from being
    // visited separately.
    at = end;
  }
}

}  // namespace

std::string SingleSpaced(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (IsSpace(c)) {
      // A space is added only after other text, so leading white space vanishes and runs shrink to
      // one: " a \n b " becomes "a b" once the last space is popped below.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> DocumentTexts(const std::string& html) {
  std::vector<std::string> texts;
  ForEachBlock(html, [&](size_t begin, size_t end) {
    std::string text = SingleSpaced(html.substr(begin, end - begin));
    if (HasLetter(text)) texts.push_back(std::move(text));
  });
  return texts;
}

std::string TranslateDocument(const std::string& html, const std::string& language) {
  std::string out;
  // The position in html up to which the output is complete; text between it and the next replaced
  // block is copied unchanged.
  size_t copied = 0;
  ForEachBlock(html, [&](size_t begin, size_t end) {
    const std::string text = SingleSpaced(html.substr(begin, end - begin));
    if (!HasLetter(text)) return;
    const char* translated = Tr(text.c_str());
    // Compares pointers, not contents: getting the argument itself back is taken as having no
    // translation. The block is then left out here and copied later with its original white space.
    if (translated == text.c_str()) return;
    out.append(html, copied, begin - copied);
    out += translated;
    copied = end;
  });
  out.append(html, copied, std::string::npos);
  if (!language.empty()) {
    // <html lang="en"> names the language the page is in.
    const size_t tag = FindNoCase(out, "<html", 0);
    const size_t close = tag == std::string::npos ? tag : out.find('>', tag);
    const size_t lang = tag == std::string::npos ? tag : FindNoCase(out, "lang=\"", tag);
    // The attribute must lie before the tag's '>', otherwise the lang of some later element would
    // be changed.
    if (lang != std::string::npos && lang < close) {
      const size_t value = lang + 6, quote = out.find('"', value);
      // Turns a locale name into a language tag: "pt_BR.UTF-8" loses its part from the dot on and
      // becomes "pt-BR".
      std::string code = language.substr(0, language.find('.'));
      for (char& c : code)
        if (c == '_') c = '-';
      if (quote != std::string::npos) out.replace(value, quote - value, code);
    }
  }
  return out;
}
