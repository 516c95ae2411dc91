/*
 * Keeps two stacks of places, back and forward, whose last elements are the nearest. Jumped pushes
 * onto back and empties forward, while Back and Forward each move one place between the stacks
 * through Step.
 */
#include "navigation/navigationhistory.h"

void TNavigationHistory::Push(QList<TNavigationPlace> &stack, const TNavigationPlace &place)
{
    // Standing still is no step: the same place twice in a row is kept once.
    if (!stack.isEmpty() && stack.last() == place)
        return;
    stack.append(place);
    // Beyond the capacity the oldest place, at the front, is dropped; with capacity 100 the 101st
    // push removes the first.
    while (stack.size() > m_capacity)
        stack.removeFirst();
}

void TNavigationHistory::Jumped(const TNavigationPlace &from)
{
    Push(m_back, from);
    m_forward.clear();
}

std::optional<TNavigationPlace> TNavigationHistory::Step(QList<TNavigationPlace> &from, QList<TNavigationPlace> &to,
                                                         const TNavigationPlace &current)
{
    if (from.isEmpty())
        return std::nullopt;
    // The target is taken before current is pushed, and an empty `from` returns early, so a
    // nullopt result leaves both stacks untouched.
    const TNavigationPlace place = from.takeLast();
    Push(to, current);
    return place;
}

std::optional<TNavigationPlace> TNavigationHistory::Back(const TNavigationPlace &current)
{
    return Step(m_back, m_forward, current);
}

std::optional<TNavigationPlace> TNavigationHistory::Forward(const TNavigationPlace &current)
{
    return Step(m_forward, m_back, current);
}

void TNavigationHistory::Clear()
{
    m_back.clear();
    m_forward.clear();
}
