#pragma once

// Telnet and COM-PORT bytes as a scripted server sends them, for the network port tests.

#include <QByteArray>

#include <initializer_list>

namespace bl4410::telnet {

constexpr char IAC = char(255);
constexpr char DONT = char(254);
constexpr char DO = char(253);
constexpr char WILL = char(251);
constexpr char SB = char(250);
constexpr char SE = char(240);
constexpr char NOP = char(241);
constexpr char ComPort = char(44);

inline QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), static_cast<qsizetype>(list.size()));
}

} // namespace bl4410::telnet
