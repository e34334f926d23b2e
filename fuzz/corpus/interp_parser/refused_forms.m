x = int8(1):int8(3);
persistent n
format long
