x = [];
for k = 1:5, x(end+1) = k ^ 2; end
c = {};
c{end+1} = x;
c = {c, 'two'};
s.a = c;
s.b(2).d = x';
t = s;
t.b(2).d(1) = -1;
n = 0;
while n < 3 && ~(n == 7), n = n + 1; end
y = x(x > 4) * 2 - 1 ./ [1 2 3];
m = [1 2; 3 4] \ [5; 6];
f = @(v) v' * v;
z = f(x) + r(3);
try
  q = x(10);
catch err
  q = err;
end
x(2) = [];
v = 1 + 1 + 1 + 1 == 4 | 0 & 1
function y = r(n)
  if n == 0, y = 0; else, y = r(n - 1) + 1; end
end
