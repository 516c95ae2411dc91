#pragma once
// The places a user jumped from and to with "go to definition", walked with
// Back and Forward as a browser does: a new jump forgets the places ahead.
//
// What a host provides: before each jump, Jumped(where the caret is); for
// Back and Forward, the place the caret is at now, which the history keeps
// for the opposite direction. The host opens the returned place's routine
// and puts the caret on its line and column; it enables its Back and
// Forward actions from CanGoBack/CanGoForward after each call.

#include <QByteArray>
#include <QList>

#include <optional>

struct TNavigationPlace {
    QByteArray Routine;
    int Line = 0;    // 1-based
    int Column = 0;  // 0-based, in the line's characters
    bool operator==(const TNavigationPlace &) const = default;
};

class TNavigationHistory {
public:
    explicit TNavigationHistory(int capacity = 100) : m_capacity(capacity) {}

    // A jump leaves `from`: it becomes the place Back returns to, and the
    // places ahead are forgotten. The oldest places go beyond the capacity.
    void Jumped(const TNavigationPlace &from);

    bool CanGoBack() const { return !m_back.isEmpty(); }
    bool CanGoForward() const { return !m_forward.isEmpty(); }

    // The place to go back to from `current` (which Forward then returns to),
    // or std::nullopt when there is none.
    std::optional<TNavigationPlace> Back(const TNavigationPlace &current);
    // The place to go forward to from `current`, or std::nullopt.
    std::optional<TNavigationPlace> Forward(const TNavigationPlace &current);

    void Clear();

private:
    void Push(QList<TNavigationPlace> &stack, const TNavigationPlace &place);
    // Takes the nearest place of `from`, leaving `current` on `to`.
    std::optional<TNavigationPlace> Step(QList<TNavigationPlace> &from, QList<TNavigationPlace> &to,
                                         const TNavigationPlace &current);

    int m_capacity;
    QList<TNavigationPlace> m_back;     // the last is the nearest
    QList<TNavigationPlace> m_forward;  // the last is the nearest
};
