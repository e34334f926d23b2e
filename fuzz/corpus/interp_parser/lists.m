c = cell(1, 3);
[c{:}] = three();
[a, d{2, 1:2}, ~] = three();
f = @(x, varargin) x + numel(varargin);
g = f(1, c{:});
s = struct('a', {1, 2});
s(2).b = 3;
function [x, y, z] = three()
  x = 1; y = {2}; z = 'three';
end
