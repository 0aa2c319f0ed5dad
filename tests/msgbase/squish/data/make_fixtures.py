#!/usr/bin/env python3
"""Writes the small Squish bases the tests read, byte by byte from the record
layouts (independently of the C++ encoders). Run it in this directory.

read.*         three messages and one free frame between them:
               uid 1 to "Sysop" (text "alpha beta gamma"),
               uid 2 to "John Doe" with 12 bytes of control information,
               uid 5 to "john doe", received;
               the free frame (300 bytes) lies between uid 1 and uid 2;
               read.sql holds 2 for user 0 and 5 for user 1.
long_header.*  a 300-byte base header whose bytes 256-299 carry a pattern,
               one message behind it.
free_loop.*    one message and a free chain of two frames that point at
               each other in both directions.
deleted.*      uids 1 and 3 as another program leaves them after deleting
               uid 2: its frame is free and ".SQI" holds one unused record
               (00000000 ffffffff ffffffff) behind the two in use.
purged.*       uids 4 and 5 after another program's purge to two messages
               (maxMessages 2): three free frames, three unused records.
"""
import struct

FRAME_ID = 0xAFAE4453
FRAME_HEADER = 28
MESSAGE_HEADER = 238


def squish_hash(name):
    h = 0
    for c in name.encode('cp437'):
        if 65 <= c <= 90:
            c += 32
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h = h | (g >> 24) | g
    return h & 0x7FFFFFFF


def fixed(text, size):
    raw = text.encode('cp437')[:size - 1]
    return raw + b'\0' * (size - len(raw))


def dos_date(year, month, day):
    return (year - 1980) << 9 | month << 5 | day


def dos_time(hour, minute, second):
    return hour << 11 | minute << 5 | second // 2


UNUSED_INDEX_RECORD = struct.pack('<III', 0, 0xFFFFFFFF, 0xFFFFFFFF)


def base_header(length, count, next_uid, name, first, last, first_free,
                last_free, end, tail=b'', max_messages=0):
    h = struct.pack('<HHIIIII', length, 0, count, count, 0, 0, next_uid)
    h += fixed(name, 80)
    h += struct.pack('<IIIIIIHH', first, last, first_free, last_free, end,
                     max_messages, 0, FRAME_HEADER)
    assert len(h) == 132
    h += b'\0' * (256 - 132) + tail
    assert len(h) == length
    return h


def frame_header(next_frame, prev_frame, frame_length, message_length,
                 control_length, frame_type):
    return struct.pack('<IIIIIIHH', FRAME_ID, next_frame, prev_frame,
                       frame_length, message_length, control_length,
                       frame_type, 0)


def message_header(attributes, from_name, to_name, subject, orig, dest,
                   written, reply_to=0, first_reply=0):
    date, time = written
    h = struct.pack('<I', attributes)
    h += fixed(from_name, 36) + fixed(to_name, 36) + fixed(subject, 72)
    h += struct.pack('<4H', *orig) + struct.pack('<4H', *dest)
    h += struct.pack('<HHHHH', date, time, date, time, 0)
    h += struct.pack('<I', reply_to)
    h += struct.pack('<9I', first_reply, *([0] * 8))
    h += struct.pack('<I', 0)
    h += fixed(ftsc_of(date, time), 20)
    assert len(h) == MESSAGE_HEADER
    return h


MONTHS = 'Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec'.split()


def ftsc_of(date, time):
    year, month, day = 1980 + (date >> 9), (date >> 5) & 15, date & 31
    hour, minute = time >> 11, (time >> 5) & 63
    return '%02d %s %02d  %02d:%02d:00' % (day, MONTHS[month - 1], year % 100,
                                           hour, minute)


class Message:
    def __init__(self, uid, header, control, text, to_name):
        self.uid, self.header = uid, header
        self.control, self.text, self.to_name = control, text, to_name

    def body(self):
        return self.header + self.control + self.text

    def length(self):
        return len(self.body())


def write_base(name, header_length, frames, tail=b'', unused=0, next_uid=None,
               max_messages=0):
    """frames: list of Message or int (a free frame of that length), in file
    order. Message frames chain in list order, free frames likewise. unused
    records follow the records in use in ".SQI"."""
    offsets, at = [], header_length
    for f in frames:
        offsets.append(at)
        at += FRAME_HEADER + (f if isinstance(f, int) else f.length())
    end = at
    messages = [(o, f) for o, f in zip(offsets, frames) if not isinstance(f, int)]
    free = [(o, f) for o, f in zip(offsets, frames) if isinstance(f, int)]
    data = bytearray()
    for o, f in zip(offsets, frames):
        chain = free if isinstance(f, int) else messages
        i = [c[0] for c in chain].index(o)
        nxt = chain[i + 1][0] if i + 1 < len(chain) else 0
        prv = chain[i - 1][0] if i > 0 else 0
        if isinstance(f, int):
            data += frame_header(nxt, prv, f, 0, 0, 1) + b'\xEE' * f
        else:
            data += frame_header(nxt, prv, f.length(), f.length(),
                                 len(f.control), 0) + f.body()
    first = messages[0][0] if messages else 0
    last = messages[-1][0] if messages else 0
    first_free = free[0][0] if free else 0
    last_free = free[-1][0] if free else 0
    if next_uid is None:
        next_uid = max([m.uid for _, m in messages] + [0]) + 1
    head = base_header(header_length, len(messages), next_uid, name, first,
                       last, first_free, last_free, end, tail, max_messages)
    with open(name + '.sqd', 'wb') as f:
        f.write(head + data)
    with open(name + '.sqi', 'wb') as f:
        for o, m in messages:
            f.write(struct.pack('<III', o, m.uid, squish_hash(m.to_name)))
        f.write(UNUSED_INDEX_RECORD * unused)
    return offsets


def read_base():
    one = Message(1, message_header(0x00010100, 'Quorvane', 'Sysop', 'Report',
                                    (2, 250, 1, 0), (2, 250, 1, 0),
                                    (dos_date(1996, 3, 5), dos_time(14, 30, 0))),
                  b'', b'alpha beta gamma\r\0', 'Sysop')
    two = Message(2, message_header(0x00000001, 'Jane Sysop', 'John Doe', 'Hello',
                                    (2, 250, 7, 1), (1, 2, 3, 0),
                                    (dos_date(2005, 12, 31), dos_time(8, 5, 6)),
                                    reply_to=1, first_reply=5),
                  b'\x01MSGID: 2:1\x00', b'Hi John\rSecond line\r\0', 'John Doe')
    assert len(two.control) == 12
    five = Message(5, message_header(0x00000004, 'Jane Sysop', 'john doe', 'Old',
                                     (2, 250, 7, 0), (1, 2, 3, 0),
                                     (dos_date(2004, 1, 2), dos_time(23, 59, 58))),
                   b'', b'Old news\r\0', 'john doe')
    write_base('read', 256, [one, 300, two, five])
    with open('read.sql', 'wb') as f:
        f.write(struct.pack('<ii', 2, 5))


def long_header_base():
    kept = Message(1, message_header(0x00010100, 'Quorvane', 'Sysop', 'Kept',
                                     (2, 250, 1, 0), (2, 250, 1, 0),
                                     (dos_date(2020, 6, 1), dos_time(12, 0, 0))),
                   b'', b'kept\r\0', 'Sysop')
    tail = bytes((i * 7 + 0xA5) & 0xFF for i in range(44))
    write_base('long_header', 300, [kept], tail)


def free_loop_base():
    one = Message(1, message_header(0x00010100, 'Quorvane', 'Sysop', 'Loop',
                                    (2, 250, 1, 0), (2, 250, 1, 0),
                                    (dos_date(2020, 6, 1), dos_time(12, 0, 0))),
                  b'', b'one\r\0', 'Sysop')
    offsets = write_base('free_loop', 256, [one, 400, 500])
    a, b = offsets[1], offsets[2]
    with open('free_loop.sqd', 'r+b') as f:
        for at, nxt, prv in ((a, b, b), (b, a, a)):
            f.seek(at + 4)
            f.write(struct.pack('<II', nxt, prv))


def report(uid, text):
    return Message(uid, message_header(0x00030100, 'Quorvane', 'Sysop', 'Report',
                                       (2, 250, 1, 0), (2, 250, 1, 0),
                                       (dos_date(2024, 5, 14), dos_time(21, 7, 0))),
                   b'', text + b'\r\0', 'Sysop')


def deleted_base():
    write_base('deleted', 256, [report(1, b'one'), 260, report(3, b'three')],
               unused=1, next_uid=4)


def purged_base():
    write_base('purged', 256, [150, 160, 170, report(4, b'four'), report(5, b'five')],
               unused=3, next_uid=6, max_messages=2)


if __name__ == '__main__':
    read_base()
    long_header_base()
    free_loop_base()
    deleted_base()
    purged_base()
