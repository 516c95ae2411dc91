// osk tokens FILE: the highlighter's tokens of every line of a local M file,
// one "KIND<TAB>ATTRIBUTE<TAB>TEXT" line per token (ATTRIBUTE the colour
// scheme's attribute the editor shows it with) and an empty line after each
// source line.

#include "tools/oskcommand.h"

#include "highlighter/terminalcolours.h"

#include <cstdio>
#include <stdexcept>

namespace {

int RunTokens(OskContext &, const QStringList &args)
{
    if (args.size() != 1) {
        std::fputs("usage: osk tokens FILE\n", stderr);
        return 2;
    }
    const std::unique_ptr<QIODevice> file = OpenInputFile(args[0]);
    if (!file->isOpen())
        throw std::runtime_error("Cannot open \"" + args[0].toStdString() + "\": " + file->errorString().toStdString());
    const QByteArray data = file->readAll();
    const TColourScheme scheme;
    const std::string listing = TokenListing(std::string_view(data.constData(), std::size_t(data.size())), scheme);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}

const OskCommandRegistrar registrar{OskCommand{
    "tokens", "tokens FILE", "print the M highlighter's tokens of every line of a local file", RunTokens,
    "Example:\n"
    "  osk tokens - < DEMO.m"}};

}  // namespace
