% Values shown by statements without a semicolon: whole and other numbers, scale factors,
% rows wider than a line, empty arrays, logicals.
x = 2.5
n = -123456789
v = 1:30
w = (1:12) / 7
y = [1000.5 1; -2 NaN]
t = [1e-5 -Inf]
e = []
r = 1:0
b = [1 2 3] > 2
q = (1:40)' > 20
