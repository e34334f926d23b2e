a = [1 2 3];
b = a.^2';
c = 2^a(end)';
d = b(min(end, 2));
if a(1) == 1 | d > 0, e = '';
end
