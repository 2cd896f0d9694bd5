#!/usr/bin/env bash
# Draws the sample icons in this directory: 16x16 pixels, 32-bit colour, one
# image per file. "Red copy.ico" is a copy of RED.ICO; blue-dot.ico differs from
# BLUE.ICO in one pixel only.
set -eu
cd "$(dirname "$0")"

# The file is gathered as printf escapes in $out, and written at once.
byte() {
    local escape
    printf -v escape '\\%03o' "$1"
    out+=$escape
}
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# inside SHAPE X Y: whether the pixel belongs to the shape.
inside() {
    local dx=$((2 * $2 - 15)) dy=$((2 * $3 - 15))
    case $1 in
    square) ((dx * dx <= 169 && dy * dy <= 169)) ;;
    circle) ((dx * dx + dy * dy <= 144)) ;;
    diamond) ((${dx#-} + ${dy#-} <= 14)) ;;
    esac
}

# icon SHAPE BLUE GREEN RED [ODD_PIXEL]: the whole file on standard output.
icon() {
    local out=''
    local pixels=$((16 * 16 * 4)) mask=$((16 * 4))
    le16 0; le16 1; le16 1                         # reserved, type icon, one image
    byte 16; byte 16; byte 0; byte 0               # 16x16, no palette
    le16 1; le16 32                                # planes, bits per pixel
    le32 $((40 + pixels + mask)); le32 22          # image size and offset
    le32 40; le32 16; le32 32; le16 1; le16 32     # bitmap header: colour rows + mask rows
    le32 0; le32 $((pixels + mask)); le32 0; le32 0; le32 0; le32 0
    local x y
    for ((y = 0; y < 16; y++)); do
        for ((x = 0; x < 16; x++)); do
            if [ "${5:-}" = "$x,$y" ]; then
                byte 255; byte 255; byte 255; byte 255
            elif inside "$1" "$x" "$y"; then
                byte "$2"; byte "$3"; byte "$4"; byte 255
            else
                byte 0; byte 0; byte 0; byte 0
            fi
        done
    done
    for ((x = 0; x < mask; x++)); do byte 0; done  # AND mask: alpha decides
    printf "$out"
}

icon square 0 0 220 >RED.ICO
icon circle 220 0 0 >BLUE.ICO
icon diamond 0 200 0 >GREEN.ICO
icon square 0 0 220 >"Red copy.ico"
icon circle 220 0 0 8,8 >blue-dot.ico
