#!/usr/bin/env python3
"""Writes the fuzz targets' inputs for the faults found so far, in each
target's input layout (see the targets' sources):
    regression_inputs.py FIXTURE_DIR
FIXTURE_DIR holds the loader's fixture objects (build/native/tests/scanhost/fixtures).
Every input lands in regressions/<target>/ with a README line saying what
fault it found; inputs a fuzz run found (FOUND) are kept and listed."""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGINS = ['Orvinda', 'Pellaro', 'Quenlith', 'Rostiva', 'Selvane', 'Tirzello', 'Umbrisa', 'Vandreth']
GS = b'\x1d'


def word(value):
    return struct.pack('<I', value & 0xFFFFFFFF)


def write(kind, target, name, data, why):
    folder = os.path.join(HERE, kind, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)
    with open(os.path.join(folder, 'README'), 'a') as f:
        f.write(f'{name}: {why}\n')


# ---- vandreth_edit: form byte (6 or 7: two raw words follow), then the data
def vandreth_sizes(char_size, char_count, data):
    return bytes([6]) + word(char_size) + word(char_count) + data


# ---- emulated: plugin, capacity (0: the host's default), steps - 1, steps
def emulated(plugin, steps, default_capacity=False):
    return bytes([PLUGINS.index(plugin), 0 if default_capacity else 1, len(steps) - 1]) + b''.join(steps)


def read_step(data, char_size=1):
    return bytes([2, char_size - 1, 1, len(data) & 0xFF, len(data) >> 8]) + data


def menu_step(text):
    return bytes([0, 4, len(text)]) + text


def hold_step(blocks, size):
    return bytes([4, blocks & 0xFF, blocks >> 8, size - 1])


# ---- guest_code: state (1: Thumb), four arguments (0: the word itself, else an
# offset into the scratch block, then a word), then the code
def guest_code(words, args=(0, 0, 0, 0), thumb=False, anywhere=()):
    head = bytes([1 if thumb else 0])
    for i, a in enumerate(args):
        head += bytes([0 if i in anywhere else 1]) + word(a)
    return head + b''.join(struct.pack('<H' if thumb else '<I', w) for w in words)


# ---- loader: a fixture object with one section turned into SHT_NULL|SHF_ALLOC
def null_alloc_section(fixture, size):
    elf = bytearray(open(fixture, 'rb').read())
    shoff = struct.unpack_from('<I', elf, 32)[0]
    text = shoff + 1 * 40  # section 1, .text
    struct.pack_into('<III', elf, text + 4, 0, 0x6, 0)  # type SHT_NULL, flags ALLOC|EXECINSTR, addr
    struct.pack_into('<I', elf, text + 20, size)
    return bytes(elf)


# ---- image: a file's bytes, made from the seeds in corpus/image
def image_seed(name):
    with open(os.path.join(HERE, 'corpus', 'image', name), 'rb') as f:
        return f.read()


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png_sized(png, width, height):
    # IHDR is the first chunk: its data at 16..29, its CRC after.
    return png[:8] + png_chunk(b'IHDR', struct.pack('>II', width, height) + png[24:29]) + png[33:]


def jpeg_sized(jpeg, width, height):
    out = bytearray(jpeg)
    sof = min(i for i in (jpeg.find(b'\xff\xc0'), jpeg.find(b'\xff\xc2')) if i >= 0)
    struct.pack_into('>HH', out, sof + 5, height, width)
    return bytes(out)


def image_regressions():
    png, jpeg = image_seed('qr.png'), image_seed('qr.jpg')
    bad_crc = bytearray(png)
    bad_crc[29] ^= 0xFF
    cases = [
        ('png_truncated', png[:len(png) // 2], 'a PNG cut off inside its image data'),
        ('png_bad_crc', bytes(bad_crc), 'a PNG whose IHDR chunk fails its CRC'),
        ('png_huge', png_sized(png, 100000, 100000), 'a 6 KB PNG declaring 100000 x 100000 pixels'),
        ('png_huge_area', png_sized(png, 16384, 16384), 'a PNG within the side limit and over the pixel limit'),
        ('jpeg_huge', jpeg_sized(jpeg, 65000, 65000), 'a 9 KB JPEG declaring 65000 x 65000 pixels'),
        ('jpeg_truncated', jpeg[:len(jpeg) // 2], 'a JPEG cut off inside its scan'),
        ('png_16bit', image_seed('qr-16bit.png'), 'a 16-bit grey PNG (read: one QR code)'),
        ('png_palette', image_seed('qr-palette.png'), 'a 1-bit palette PNG (read: one QR code)'),
        ('ppm_16bit', b'P6\n1 1\n65535\n' + bytes(6), 'a 19-byte 16-bit PPM: stb_image crashed on it'),
        ('pic', b'\x53\x80\xf6\x34' + bytes(84) + b'PICT' + struct.pack('>HH', 2, 2) + bytes(24),
         'a 120-byte PIC header: stb_image crashed on its like'),
        ('text', b'plain text\n', 'not an image'),
    ]
    for name, data, why in cases:
        write('regressions', 'image', name, data, why)


# Inputs a fuzz run found, kept as they were found (this script only lists them).
FOUND = {
    ('loader', 'coprocessor_instruction'):
        'a mutated object whose code runs a coprocessor store: the dynarmic JIT aborted the process',
    ('guest_code', 'found_thumb_1'):
        'random Thumb code that the engines counted or reported apart (a block counted twice after an unaligned '
        'access; the size of a Thumb fetch fault)',
    ('guest_code', 'found_thumb_2'): 'the same, another input',
}


def main(fixture_dir):
    for root, _, files in os.walk(os.path.join(HERE, 'regressions')):
        for f in files:
            if (os.path.basename(root), f) not in FOUND:
                os.remove(os.path.join(root, f))
    for (target, name), why in FOUND.items():
        with open(os.path.join(HERE, 'regressions', target, 'README'), 'a') as f:
            f.write(f'{name}: {why}\n')

    write('regressions', 'vandreth_edit', 'size_minus_one', vandreth_sizes(-1, -1, b'\xe3\x81\x82ABCDEFG'),
          'char_size -1 with char_count -1: the product is 1 and the decode walks backwards')
    write('regressions', 'vandreth_edit', 'count_wraps_to_32', vandreth_sizes(2, -0x7FFFFFF0, b'A' * 32),
          'char_size 2 with char_count -0x7FFFFFF0: the byte length wraps to 32')
    write('regressions', 'vandreth_edit', 'size_four', vandreth_sizes(4, 0x40000001, b'ABCD'),
          'char_size 4 with char_count 0x40000001: the byte length wraps to 4')
    write('regressions', 'vandreth_edit', 'size_three', vandreth_sizes(3, 3, b'ABCDEFGHI'),
          'char_size 3: the result is written past its end')
    write('regressions', 'vandreth_edit', 'buffers_overflow_32_bits', vandreth_sizes(1, 0x1999999A, b'AB'),
          'a length whose buffers (ten times) overflow 32 bits')

    nodesc = os.path.join(fixture_dir, 'bad_nodesc.o')
    write('regressions', 'loader', 'null_alloc_section', null_alloc_section(nodesc, 0x1000),
          'SHT_NULL section with SHF_ALLOC placed and copied from past the end of a 588-byte file')
    write('regressions', 'loader', 'null_alloc_section_1mib', null_alloc_section(nodesc, 0x100000),
          'the same with a 1 MiB section (scanhost info segfaults)')

    write('regressions', 'emulated', 'many_live_blocks', emulated('Umbrisa', [hold_step(1020, 16), read_step(b'0104912345678904')]),
          '1,020 live 16-byte host-heap blocks: Unicorn aborts on its region count')
    write('regressions', 'emulated', 'empty_menu_text', emulated('Orvinda', [menu_step(b'')]),
          'an empty menu text: scanhost passes a null pointer to memcpy')
    write('regressions', 'emulated', 'empty_read', emulated('Vandreth', [read_step(b'')]),
          'an empty read: scanhost passes a null pointer to memcpy (Machine::data_edit)')
    write('regressions', 'emulated', 'umbrisa_8185', emulated('Umbrisa', [read_step(b'X' * 8185)], default_capacity=True),
          "Umbrisa's 8,195-byte result of an 8,185-byte read outgrows the default 8,192-byte record")
    write('regressions', 'emulated', 'vandreth_growth', emulated('Vandreth', [read_step(b'A' * 7200 + b'1' * 200)],
                                                            default_capacity=True),
          "Vandreth's 8,200-byte result of a 7,400-byte read (within its growth limit) outgrows the default record")

    for name, insn in [('ldrex', 0xE1901F9F), ('strex', 0xE1801F92), ('ldrexb', 0xE1D01F9F), ('strexb', 0xE1C01F92),
                       ('ldrexh', 0xE1F01F9F), ('strexh', 0xE1E01F92), ('ldrexd', 0xE1B02F9F),
                       ('strexd', 0xE1A01F92), ('clrex', 0xF57FF01F)]:
        write('regressions', 'guest_code', name, guest_code([0xE1A00000, insn]),
              f'{name}: dynarmic aborted the process (global monitor); the ARM926 has no {name}')
    write('regressions', 'guest_code', 'later_encodings', guest_code([0xE3011234, 0xE6EF0071, 0xF57FF05F]),
          'movw, uxtb, dmb: encodings of later architectures that dynarmic ran')
    write('regressions', 'guest_code', 'thumb_wide', guest_code([0x46C0, 0xF8D0, 0x1000], thumb=True),
          'a Thumb-2 ldr.w in Thumb code: undefined on the ARM926')
    write('regressions', 'guest_code', 'thumb_loop', guest_code([0x2005, 0x3801, 0xD1FD], thumb=True),
          'a Thumb loop: dynarmic ran Thumb entries in ARM state, Unicorn counted Thumb code by words')
    write('regressions', 'guest_code', 'store_mid_block', guest_code([0xE3A01001, 0xE3A02002, 0xE5801000], anywhere=(0,)),
          'a store faulting inside a block: reported at the block start (Unicorn) or 8 bytes later (dynarmic)')
    write('regressions', 'guest_code', 'unaligned_ldr_str', guest_code([0xE5902000, 0xE5812000, 0xE1D030B0], args=(1, 6, 0, 0)),
          'unaligned ldr, str and ldrh: loaded unrotated, stored at the unaligned address')
    write('regressions', 'guest_code', 'hint_yield', guest_code([0xE320F001, 0xE320F003]),
          'yield and wfi (an msr of no fields on the ARM926): Unicorn failed or ended the run there')

    write('regressions', 'gs1_check', 'thirty_one_elements', bytes([0, 0]) + (b'10A' + GS) * 31,
          'more elements than slots')
    write('regressions', 'gs1_edit', 'empty_menu_text_and_read', bytes([1, 4, 0, 0, 0]),
          'an empty menu text, then an empty read')
    write('regressions', 'vandreth_edit', 'cut_off_sequences', bytes([1]) + b'\xe3\x00\x81\x00', 'a character cut off')
    image_regressions()


if __name__ == '__main__':
    main(sys.argv[1])
