/*
 * Copies the control character constants into a struct, setting cr and lf before joining them into
 * crlf.
 */
#include "controlchars.h"

namespace bl4410 {

ControlChars InitControlChars()
{
    ControlChars chars;
    chars.cr = CR;
    chars.lf = LF;
    chars.bs = BS;
    chars.del = DEL;
    chars.crlf = QByteArray(1, chars.cr) + QByteArray(1, chars.lf);
    return chars;
}

} // namespace bl4410
