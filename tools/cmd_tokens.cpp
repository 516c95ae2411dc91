// osk tokens FILE: the highlighter's tokens of every line of a local M file,
// one "KIND<TAB>TEXT" line per token and an empty line after each source line.

#include "tools/oskcommand.h"

#include "highlighter/synhighlightergtm.h"

#include <QFile>

#include <cstdio>
#include <stdexcept>

namespace {

int RunTokens(OskContext &, const QStringList &args)
{
    if (args.size() != 1) {
        std::fputs("usage: osk tokens FILE\n", stderr);
        return 2;
    }
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open \"" + args[0].toStdString() + "\": " + file.errorString().toStdString());
    const QByteArray data = file.readAll();
    const std::string listing = TokenListing(std::string_view(data.constData(), std::size_t(data.size())));
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}

const OskCommandRegistrar registrar{OskCommand{
    "tokens", "tokens FILE", "print the M highlighter's tokens of every line of a local file", RunTokens}};

}  // namespace
