#!/usr/bin/env python3
# Computes the expected record bytes used by tst_imagefile.cpp straight from
# the byte layout (big-endian stream records, little-endian raw blocks),
# without Qt, so the test does not compare our writer with itself.
import struct
def crc_x25(data):
    crc=0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc>>1) ^ 0x8408 if crc & 1 else crc>>1
    return crc ^ 0xFFFF
assert crc_x25(b"123456789")==0x906E
def qs(s, null=False):
    if s is None: return struct.pack(">I",0xFFFFFFFF)
    u=s.encode("utf-16-be"); return struct.pack(">I",len(u))+u
def qb(b):
    if b is None: return struct.pack(">I",0xFFFFFFFF)
    return struct.pack(">I",len(b))+b
def hdr(ver,res,chain,time,level,vol,fn,prev):
    ck=crc_x25(f"{chain}{time}{level}{vol}".encode())
    return struct.pack(">HHHqqHH",ver,res,ck,chain,time,level,vol)+qs(fn)+qs(prev), ck
h,ck=hdr(3,0,1337076000000,1337162400000,1,2,"full2.bkp","base.bkp"); print("hdr_incr",h.hex(),hex(ck))
h,ck=hdr(4,0,1337076000000,1337076000000,0,0,"a.bkp",""); print("hdr_full",h.hex(),hex(ck))
h,ck=hdr(4,7,-5,0,65535,65535,"\u7cfb\u7edf.bkp",""); print("hdr_neg",h.hex(),hex(ck))
print("opt_plain",(struct.pack(">bq",2,-1)+qb(b"000000")+qb(b"\0\0\0\0")).hex())
print("opt_split",(struct.pack(">bq",0,4294967296)+qb(bytes.fromhex("00000010789c"))+qb(None)).hex())
print("disk",(struct.pack(">biqbb",1,0x12345678,500107862016,0,2)+struct.pack(">I",2)+struct.pack(">qq",1048576,105906176)+struct.pack(">I",2)+struct.pack(">qq",104857600,-1)).hex())
print("disk_empty",(struct.pack(">biqbb",-128,-1,0,0,0)+struct.pack(">I",0)+struct.pack(">I",0)).hex())
def part(letter,label,start,length,used,fs,a,w,b,p,mbr):
    return struct.pack(">H",ord(letter))+qs(label)+struct.pack(">qqqbbbbb",start,length,used,fs,a,w,b,p)+qb(mbr)
print("part_label",part("C","\u7cfb\u7edfX",1048576,104857600,52428800,4,1,1,0,1,bytes.fromhex("33c08ed0")).hex())
print("part_empty",part("E","",32256,8225280,0,3,0,0,0,0,b"").hex())
def mft(no,nr,ds,ct,mt,attr,nf,par,name):
    return struct.pack(">ibqqqiii",no,nr,ds,ct,mt,attr,nf,par)+qs(name)
print("mft_named",mft(26,2,4096,130000000000000000,-1,0x20,0x10000000,5,"pagefile.sys").hex())
print("mft_unused",mft(1234,0,0,0,0,0,0,0,None).hex())
print("mft_empty",mft(7,0,0,0,0,0,0,0,"").hex())
print("nums",(struct.pack(">I",4)+struct.pack(">iiii",0,1,24,-2)).hex())
print("nums_empty",struct.pack(">I",0).hex())
er=struct.pack("<qqqqq",4096,8192,123456,200000,300000)+bytes(16)+struct.pack("<IIIII",4096,512,65536,1024,4096)+struct.pack("<q",4096+4608)+bytes([1])
assert len(er)==85; print("end",er.hex())
er2=struct.pack("<qqqqq",-1,0,0,0,0)+bytes(16)+struct.pack("<IIIII",0xFFFFFFFF,2,0,0,0)+struct.pack("<Q",(2**64-1+1)%2**64)+bytes([0])
print("end_wrap",er2.hex())
print("ds",struct.pack("<BQB",1,0x0102030405060708,1).hex())
