// osk eval EXPR: prints the value of an M expression and a newline.
// osk exec CMD: runs an M command line; prints its result only when there is one.
// osk term CMD: runs an M command line and writes its terminal output to
// standard output as it arrives; what arrived before a lost connection is
// written before the error.
//
// Arguments and results are passed as bytes, without any conversion.

#include "tools/oskcommand.h"

#include "session/messageframer.h"
#include "session/oskconnect.h"

#include <cstdio>

namespace {

void WriteOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

bool OneArgument(const QStringList &args, const char *usage)
{
    if (args.size() == 1)
        return true;
    std::fprintf(stderr, "usage: osk %s\n", usage);
    return false;
}

int RunEval(OskContext &ctx, const QStringList &args)
{
    if (!OneArgument(args, "eval EXPR"))
        return kExitUsage;
    WriteOut(ctx.session().Evaluate(args[0].toLocal8Bit()) + '\n');
    return 0;
}

int RunExec(OskContext &ctx, const QStringList &args)
{
    if (!OneArgument(args, "exec CMD"))
        return kExitUsage;
    const QByteArray result = ctx.session().Execute(args[0].toLocal8Bit());
    if (!result.isEmpty())
        WriteOut(result + '\n');
    return 0;
}

int RunTerm(OskContext &ctx, const QStringList &args)
{
    if (!OneArgument(args, "term CMD"))
        return kExitUsage;
    TOskConnect &session = ctx.session();
    session.OnTerminalOutput = [](TOskConnect &, const QByteArray &chunk) {
        WriteOut(chunk);
        std::fflush(stdout);
    };
    const QByteArray final = session.ExecuteTerminal(args[0].toLocal8Bit());
    session.OnTerminalOutput = nullptr;
    // The output ends with the server's final message, which is "<OK>" when
    // the command ran; anything else is the server's error.
    if (TMessageFramer::Tag(final) != "<OK>") {
        const QByteArray header = CutQuotedText(final.left(final.indexOf('\0')));
        std::fflush(stdout);
        std::fprintf(stderr, "Server error: %s\n", header.constData());
        return kExitFailed;
    }
    return 0;
}

OskCommandRegistrar evalCommand{OskCommand{
    "eval", "eval EXPR", "print the value of an M expression", RunEval,
    "Example:\n"
    "  osk eval '$zv'"}};
OskCommandRegistrar execCommand{OskCommand{
    "exec", "exec CMD", "run an M command line; print its result if it has one", RunExec,
    "Example:\n"
    "  osk exec 'set ^X(1)=\"a\"'"}};
OskCommandRegistrar termCommand{OskCommand{
    "term", "term CMD", "run an M command line, streaming its terminal output", RunTerm,
    "Example:\n"
    "  osk term 'zsystem \"ls\"'"}};

} // namespace
