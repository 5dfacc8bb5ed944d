#!/usr/bin/env python3
# Writes the journal fuzzer's seeds (journal_seeds/): small journals of the window's session,
# put together here from the format's description (window/journal_format.h), not by its writer.
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)
def blob(b): return u32(len(b)) + b


def block(indices):  # palette indices, as the history compresses them
    raw = bytes(indices)
    return b'\x01' + blob(struct.pack('>I', len(raw)) + zlib.compress(raw, 1))


def record(kind, content):
    body = bytes([kind]) + content
    return u32(len(body)) + u32(zlib.crc32(body)) + body


def step(serial, previous, texts, recipe, steps, before, after, rect, was, is_):
    c = u64(serial) + u64(previous)
    for t in texts:
        c += blob(t.encode())
    c += u64(recipe) + u64(steps)
    c += u32(before[0]) + u32(before[1]) + u32(after[0]) + u32(after[1])
    c += u32(rect[0]) + u32(rect[1]) + u32(rect[2]) + u32(rect[3])
    if rect[2] and rect[3]:
        c += block(was) + block(is_)
    else:
        c += b'\x01' + u32(0) + b'\x01' + u32(0)
    return record(1, c)


def recipe(rid, keep, lines):
    return record(2, u64(rid) + u64(keep) + u32(len(lines)) + b''.join(blob(l) for l in lines))


def picture(serial, w, h, indices):
    return record(3, u64(serial) + u32(w) + u32(h) + block(indices))


def state(oldest, newest, current):
    return record(4, u64(oldest) + u64(newest) + u64(current))


HEADER = b'Figures journal\n' + u32(1)
TEXTS = ['90', '1', '1', '1', '16', '0']
W, H = 8, 6

one = (HEADER + recipe(1, 0, [b'canvas 8 6', b'live 90 1 1 1 16 0'])
       + step(5, 0, TEXTS, 1, 2, (0, 0), (0, 0), (0, 0, 0, 0), [], [])
       + picture(5, W, H, [1 if (x + y) % 3 == 0 else 0 for y in range(H) for x in range(W)])
       + state(5, 5, 5))

# Three states, the current the middle one, and appended records after them: a new recipe line
# replacing one undone, a state dropped, a new newest.
three = (HEADER + recipe(1, 0, [b'canvas 8 6', b'live 90 1 1 1 16 0', b'clear'])
         + step(1, 0, TEXTS, 1, 2, (0, 0), (0, 0), (0, 0, 0, 0), [], [])
         + step(2, 1, ['5'] + TEXTS[1:], 1, 3, (W, H), (W, H), (1, 1, 2, 2), [1] * 4, [0] * 4)
         + step(3, 2, TEXTS, None or 0, 0, (W, H), (10, 6), (8, 0, 2, 6), [0] * 12, [4] * 12)
         + picture(3, 10, 6, [4 if x >= 8 else 0 for y in range(6) for x in range(10)])
         + state(1, 3, 2)
         + recipe(1, 2, [b'normal 40 2 2 1 16 1'])
         + step(7, 2, ['40', '2', '2', '1', '16', '1'], 1, 3, (W, H), (W, H), (0, 0, W, H),
                [0] * (W * H), [2] * (W * H))
         + state(2, 7, 7))

os.makedirs(os.path.join(HERE, 'journal_seeds'), exist_ok=True)
for name, data in [('one', one), ('three', three), ('foreign', HEADER[:-4] + u32(2))]:
    with open(os.path.join(HERE, 'journal_seeds', name), 'wb') as f:
        f.write(data)
