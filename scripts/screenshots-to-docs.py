#!/usr/bin/env python3
"""Recompresses the dialog screenshots the Wine tests write (uncompressed PNG)
into small PNG files for docs/: rows filtered with "Up", deflate level 9.

Usage: scripts/screenshots-to-docs.py build/win32/screenshots docs/screenshots
"""
import zlib, struct, glob, os, sys
def chunks(data):
    i=8
    while i < len(data):
        n=struct.unpack('>I',data[i:i+4])[0]; t=data[i+4:i+8]; d=data[i+8:i+8+n]; yield t,d; i+=12+n
def chunk(t,d):
    return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
for p in sorted(glob.glob(sys.argv[1]+'/*.png')):
    data=open(p,'rb').read(); ihdr=None; idat=b''
    for t,d in chunks(data):
        if t==b'IHDR': ihdr=d
        elif t==b'IDAT': idat+=d
    w,h=struct.unpack('>II',ihdr[:8]); raw=zlib.decompress(idat); stride=w*3
    out=bytearray(); prev=bytes(stride)
    for y in range(h):
        row=raw[y*(stride+1)+1:(y+1)*(stride+1)]
        out.append(2); out+=bytes((row[i]-prev[i])&0xff for i in range(stride)); prev=row
    png=b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',ihdr)+chunk(b'IDAT',zlib.compress(bytes(out),9))+chunk(b'IEND',b'')
    open(sys.argv[2]+'/'+os.path.basename(p),'wb').write(png)
