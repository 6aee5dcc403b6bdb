/*
 * Turns single looks at a port into Came and Went through the states Unknown, Present and Gone.
 * Came needs a step from Gone to Present, so a board first seen from Unknown is not announced, and
 * goneNow() reports a going only once.
 */
#include "boardpresence.h"

namespace bl4410 {

void BoardPresence::reset()
{
    m_state = State::Unknown;
    m_silentLooks = 0;
}

void BoardPresence::programmed()
{
    m_state = State::Present;
    m_silentLooks = 0;
}

void BoardPresence::notReached()
{
    m_state = State::Gone;
    m_silentLooks = 0;
}

BoardPresence::Change BoardPresence::goneNow()
{
    if (m_state == State::Gone)
        return Change::None;
    m_state = State::Gone;
    return Change::Went;
}

BoardPresence::Change BoardPresence::look(PortLook look, bool wentMeanwhile)
{
    if (wentMeanwhile) {
        // If a board answers now, this Went is not returned: the state is Gone, so the switch
        // below yields Came.
        const Change went = goneNow();
        m_silentLooks = 0;
        if (look != PortLook::Answered)
            return went;
    }
    switch (look) {
    case PortLook::Answered: {
        m_silentLooks = 0;
        const State before = m_state;
        m_state = State::Present;
        return before == State::Gone ? Change::Came : Change::None;
    }
    case PortLook::Silent:
        // Two silent looks give None, the third Went.
        if (++m_silentLooks < SilentLooksForGone)
            return Change::None;
        return goneNow();
    case PortLook::PortGone:
        m_silentLooks = 0;
        return goneNow();
    case PortLook::InUse:
        // Silences while another program reads the port may have been its reads.
        m_silentLooks = 0;
        break;
    case PortLook::Unknown:
        break;
    }
    return Change::None;
}

} // namespace bl4410
