# cmake -DIN=file -DOUT=file.c -DNAME=symbol -P bytes_to_c.cmake: the bytes
# of IN as the C array NAME (and NAME_size, their count) in OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "/* ${IN} */\nconst unsigned char ${NAME}[] = {\n${bytes}};\nconst unsigned ${NAME}_size = ${size};\n")
