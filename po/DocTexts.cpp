// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-doc-texts FILE...: prints the translatable texts of the shipped HTML documents as catalog
// entries, split as the program splits them when it shows a document translated.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "uimodel/DocumentTexts.h"

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  printf("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n");
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      fprintf(stderr, "zarmo-doc-texts: cannot read %s\n", argv[i]);
      return 1;
    }
    std::stringstream content;
    content << file.rdbuf();
    for (const std::string& text : DocumentTexts(content.str())) {
      if (!seen.insert(text).second) continue;
      printf("\n#. TRANSLATORS: a paragraph of an HTML document: keep its tags, entities and link addresses.\n"
             "#: %s\nmsgid %s\nmsgstr \"\"\n",
             argv[i], Quoted(text).c_str());
    }
  }
  return 0;
}
