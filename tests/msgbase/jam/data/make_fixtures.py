#!/usr/bin/env python3
"""Builds the JAM bases of the tests byte by byte from the documented layout.

other.*  a small base as another program would leave it: base number 100,
         headers and texts not in message order, control-line subfields of
         every kind, a message deleted only in its header, one deleted in
         header and index, a file attach, a file request, a message already
         received, a text without a closing CR, a text longer than one read
         block, last-read records keyed by user number. Lower-case names.
posted.* what CreateArea and one post of the report (echomail, clock fixed at
         2024-05-14 21:07:32) must leave: the bytes to compare with.

Run it from this directory; it rewrites the files.
"""
import calendar
import struct
import zlib

NO_CRC = 0xFFFFFFFF


def name_crc(text):
    """CRC-32 over the bytes with A-Z lowered, not inverted at the end."""
    return zlib.crc32(text.encode('cp437').lower()) ^ 0xFFFFFFFF


def jam_time(y, mo, d, h=0, mi=0, s=0):
    return calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))


def base_header(created, mod, active, base, reserved=b'\0' * 1000):
    assert len(reserved) == 1000
    return struct.pack('<4sIIIII', b'JAM\0', created, mod, active, NO_CRC,
                       base) + reserved


def subfield(kind, data):
    if isinstance(data, str):
        data = data.encode('cp437')
    return struct.pack('<HHI', kind, 0, len(data)) + data


def message_header(subfields, number, attributes, text_offset, text_length,
                   written, processed=0, msgid_crc=NO_CRC, reply_crc=NO_CRC,
                   reply_to=0, first_reply=0, next_reply=0, cost=0):
    body = b''.join(subfields)
    fixed = struct.pack('<4sHHIIIIIIIIIIIIIIIII', b'JAM\0', 1, 0, len(body), 0,
                        msgid_crc, reply_crc, reply_to, first_reply,
                        next_reply, written, 0, processed, number, attributes,
                        0, text_offset, text_length, NO_CRC, cost)
    assert len(fixed) == 76
    return fixed + body


def index_record(to_crc, offset):
    return struct.pack('<Ii', to_crc, offset)


LOCAL, PRIVATE, RECEIVED, KILLSENT = 0x1, 0x4, 0x8, 0x20
FREQ, ATTACH = 0x1000, 0x2000
TYPE_LOCAL, TYPE_ECHO, TYPE_NET = 0x00800000, 0x01000000, 0x02000000
DELETED = 0x80000000


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


def other_base():
    long_text = ''.join('Line %02d of a long message that runs past one read block.\r'
                        % i for i in range(1, 91))
    msgs = {
        100: dict(to='Sysop', attrs=LOCAL | PRIVATE | KILLSENT | TYPE_NET,
                  written=jam_time(2024, 5, 14, 9, 5),
                  text='Hello Sysop,\r\rThis base was written byte by byte.\r',
                  msgid='2:250/7 5a5b5c5d', reply='2:250/1 01020304',
                  fields=[subfield(4, '2:250/7 5a5b5c5d'),
                          subfield(5, '2:250/1 01020304'),
                          subfield(7, 'OtherEdit 1.0'),
                          subfield(2000, 'TZUTC: 0100'),
                          subfield(2, 'Ann Other'),
                          subfield(0, '2:250/7'),
                          subfield(1, '2:250/1'),
                          subfield(3, 'Sysop'),
                          subfield(6, 'Routing test'),
                          subfield(1000, 'a kind nobody knows'),
                          subfield(8, '2:250/1 @20240514.090700 OtherTosser'),
                          subfield(2000, 'CHRS: CP437 2'),
                          subfield(2001, '250/1 7'),
                          subfield(2002, '250/7 1'),
                          subfield(2003, 'DIR')]),
        101: dict(to='All', attrs=TYPE_ECHO, written=jam_time(2031, 12, 31, 23, 59),
                  text=long_text,
                  fields=[subfield(3, 'All'), subfield(2, 'Bob Point'),
                          subfield(6, 'Long one'),
                          subfield(0, '2:250/7.3@fidonet')]),
        102: dict(to='Sysop', attrs=TYPE_ECHO | DELETED, written=jam_time(2024, 1, 2, 3, 4),
                  text='Deleted by another program.\r',
                  fields=[subfield(3, 'Sysop'), subfield(2, 'Carl'),
                          subfield(6, 'Gone')]),
        103: dict(to='Sysop', attrs=ATTACH | TYPE_NET, written=jam_time(2024, 2, 29, 12, 0),
                  text='See attached.',
                  fields=[subfield(2, 'Dora'), subfield(3, 'Sysop'),
                          subfield(9, 'REPORT.ZIP'), subfield(1, '2:250/1.0')]),
        104: dict(to='Sysop', attrs=TYPE_ECHO | DELETED, written=jam_time(2024, 3, 1),
                  text='Deleted in header and index.\r', index_deleted=True,
                  fields=[subfield(3, 'Sysop'), subfield(2, 'Gus'),
                          subfield(6, 'Gone too')]),
        105: dict(to='sysop', attrs=RECEIVED | TYPE_ECHO, written=jam_time(2024, 4, 1, 8, 30),
                  text='Already read.\r',
                  fields=[subfield(3, 'sysop'), subfield(2, 'Eve'),
                          subfield(6, 'Read already')]),
        106: dict(to='SYSOP', attrs=FREQ | TYPE_NET, written=jam_time(2024, 5, 1, 17, 45),
                  text='Please send the nodelist.\r',
                  fields=[subfield(3, 'SYSOP'), subfield(2, 'Fred'),
                          subfield(6, 'Please send'),
                          subfield(11, 'NODELIST.ZIP')]),
    }
    # Texts and headers go in out of message order, as after a re-link or a
    # reply written later into an older place.
    text_order = [101, 100, 103, 102, 104, 106, 105]
    header_order = [101, 103, 100, 102, 105, 104, 106]
    jdt = b''
    for n in text_order:
        msgs[n]['text_offset'] = len(jdt)
        jdt += msgs[n]['text'].encode('cp437')
    reserved = bytes((i * 7) & 0xFF for i in range(1000))
    jhr = base_header(jam_time(2020, 1, 1), 42, 5, 100, reserved)
    for n in header_order:
        m = msgs[n]
        m['header_offset'] = len(jhr)
        jhr += message_header(
            m['fields'], n, m['attrs'], m['text_offset'], len(m['text']),
            m['written'], processed=m['written'] + 60,
            msgid_crc=name_crc(m['msgid']) if 'msgid' in m else NO_CRC,
            reply_crc=name_crc(m['reply']) if 'reply' in m else NO_CRC,
            reply_to=99 if n == 100 else 0, first_reply=105 if n == 100 else 0,
            next_reply=0, cost=7 if n == 100 else 0)
    jdx = b''
    for n in range(100, 107):
        m = msgs[n]
        crc = NO_CRC if m.get('index_deleted') else name_crc(m['to'])
        jdx += index_record(crc, m['header_offset'])
    jlr = (struct.pack('<IIii', name_crc('Sysop'), 1, 103, 104) +
           struct.pack('<IIii', name_crc('Ann Other'), 7, 100, 101) +
           struct.pack('<IIii', name_crc('Sysop'), 1, 105, 106))
    write('other.jhr', jhr)
    write('other.jdt', jdt)
    write('other.jdx', jdx)
    write('other.jlr', jlr)


def posted_base():
    clock = jam_time(2024, 5, 14, 21, 7, 32)
    text = ('Line one\r\r--- Quorvane\r'
            ' * Origin: Quorvane Demo BBS (2:250/1)\r').encode('cp437')
    fields = [subfield(3, 'Sysop'), subfield(2, 'Quorvane'),
              subfield(6, 'File requests'), subfield(1, '2:250/1'),
              subfield(0, '2:250/1.5')]
    header = message_header(fields, 1, LOCAL | TYPE_ECHO, 0, len(text),
                            jam_time(2024, 5, 14, 21, 7), processed=clock)
    write('posted.jhr', base_header(clock, 1, 1, 1) + header)
    write('posted.jdt', text)
    write('posted.jdx', index_record(name_crc('Sysop'), 1024))
    write('posted.jlr', b'')


if __name__ == '__main__':
    other_base()
    posted_base()
