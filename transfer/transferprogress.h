#pragma once
// What the long import and export operations report while they run, and how
// they learn that the user wants to stop. Both callbacks are optional.

#include <QByteArray>
#include <functional>

struct TTransferProgress {
    // Polled before each routine or node; true stops the operation there.
    std::function<bool()> Cancelled;
    // The item being worked on (a routine name, a global reference) and the
    // number of items done so far.
    std::function<void(const QByteArray &item, qint64 done)> Step;

    bool IsCancelled() const { return Cancelled && Cancelled(); }
    void Report(const QByteArray &item, qint64 done) const
    {
        if (Step)
            Step(item, done);
    }
};
