import ctypes

qarvo = ctypes.CDLL("libQarvo.so.1")  # on Windows: ctypes.CDLL("Qarvo.dll")
qarvo.decToBin.argtypes = [ctypes.c_int32]
qarvo.decToBin.restype = ctypes.c_char_p
qarvo.binToDec.argtypes = [ctypes.c_char_p]
qarvo.binToDec.restype = ctypes.c_int32
qarvo.countSymbols.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
qarvo.countSymbols.restype = ctypes.c_int32
qarvo.delSymbols.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
qarvo.delSymbols.restype = ctypes.c_char_p
qarvo.qarvoVersion.argtypes = []
qarvo.qarvoVersion.restype = ctypes.c_int32

# Texts are bytes (encode a str first); a c_char_p result is copied into a
# new bytes object at once, as the library's result text must be.
print(qarvo.decToBin(-10))                                  # b'-1010'
print(qarvo.binToDec(b"  -101"))                            # -5
print(qarvo.countSymbols("один два\r\n".encode(), b" "))    # 1
print(qarvo.delSymbols(b"a\r\nb\r\n", b"\r\n").decode())    # ab
print(qarvo.qarvoVersion() >= 10100)                        # True
