"""What a terminal shows after the bytes a run wrote to it: the progress line is drawn with CR
and erased with ESC [ K, so a line that is drawn and taken back leaves nothing."""

ERASE = b'\x1b[K'


def screen(data):
    """The lines a terminal shows after the bytes: CR goes back, ESC [ K erases to the end."""
    lines, line, column, i = [], bytearray(), 0, 0
    while i < len(data):
        if data.startswith(ERASE, i):
            del line[column:]
            i += len(ERASE)
            continue
        byte = data[i]
        i += 1
        if byte == 0x0D:
            column = 0
        elif byte == 0x0A:
            lines.append(bytes(line))
            line, column = bytearray(), 0
        else:
            line[column:column + 1] = bytes([byte])
            column += 1
    if line:
        lines.append(bytes(line))
    return lines
