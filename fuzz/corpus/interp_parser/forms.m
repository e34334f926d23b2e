x = [1 -2; 3, 4]';  y = {x, 'a''b', 'q"'};
s.a(2).b{3} = @(t) t .^ 2 + x(end, :);
[q, ~] = deal(1, 2);
if x(1) > 0 && ~isempty(y), disp(1), elseif false, else, end
for k = 1:2:numel(x), while k < 3, k = k + 1; break; end, end
switch y{2}, case {'a', 'b'}, disp(2); otherwise, disp(3); end
try, error('a:b', 'c %d', 1); catch err, disp(err.identifier); end
%{
a block comment
%}
z = s.a(2). ...
    b;
function r = local(a, varargin)
  r = a + nargin;
end
