function y = spring(x, k)
% a comment with 'quotes'
y = k * x';
z = [y.' 1.5e3] + .5i;
if y ~= 0 && true, disp("it ""is"""); end
f = @(t) t.^2;
end
