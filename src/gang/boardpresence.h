#pragma once

namespace bl4410 {

// What one look of auto mode found on a slot's port.
enum class PortLook {
    Answered, // the port opened and a board answered the probe
    Silent,   // the port opened and nothing answered
    PortGone, // the port's device is not there (adapter unplugged, board away)
    Unknown,  // the look could not be made: the port is held by another program, or failed under the probe
    InUse,    // another program has the port's device open: its reads take the board's answers
};

// Whether a slot's board is there, as auto mode's looks tell it. A board counts as gone when its
// port disappears, when the device behind the port went away at any moment since the last look
// (whatever the look then answered: the board answering is another one), or when it has not
// answered several looks in a row; a look that could not be made (another window or program holds
// the port, or has it open and would take the answers) changes nothing else, so a board that never
// left is never taken for a new one.
class BoardPresence {
public:
    // Silent looks in a row after which a board counts as gone: a loaded machine or another
    // program's question on the line may cost a single answer.
    static constexpr int SilentLooksForGone = 3;

    enum class Change { None, Came, Went };

    // Nothing known: the next looks find out afresh, and a board there then is left alone.
    void reset();
    // A run has just reached the board: it is there.
    void programmed();
    // A run could not open the port (another program held it for a moment): the board it came
    // for is still to be programmed, so the next look that finds it answering brings it anew.
    void notReached();
    // Came: a board answers where one had gone (program it); Went: the board has gone, or none is
    // there since the last reset. `wentMeanwhile`: the port's device went away since the last look
    // (another device under the name, or a removal seen), so the board there now is a new one.
    [[nodiscard]] Change look(PortLook look, bool wentMeanwhile = false);
    [[nodiscard]] bool present() const { return m_state == State::Present; }

private:
    enum class State { Unknown, Present, Gone };
    Change goneNow();

    State m_state = State::Unknown;
    int m_silentLooks = 0;
};

} // namespace bl4410
